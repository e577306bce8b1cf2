// The --help text, written like a manual page.
#ifndef ORU_DEWARP_HELP_TEXT_H
#define ORU_DEWARP_HELP_TEXT_H

extern const char kHelpText[];

#endif
