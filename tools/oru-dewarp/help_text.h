// The text of oru-dewarp --help: the options come from the option table.
#ifndef ORU_DEWARP_HELP_TEXT_H
#define ORU_DEWARP_HELP_TEXT_H

#include <string>

std::string HelpText();

#endif
