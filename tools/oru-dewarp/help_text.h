// The text of oru-dewarp --help: the options come from the option table.
#ifndef ORU_DEWARP_HELP_TEXT_H
#define ORU_DEWARP_HELP_TEXT_H

#include <string>

std::string HelpText();

// The manual page oru-dewarp(1) in roff: the text of HelpText(), line for
// line, its unindented lines as section headings and the option headings
// in bold, so that the page and --help never differ.
std::string ManPage(const std::string& version);

#endif
