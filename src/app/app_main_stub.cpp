// Stand-in entry point until start-up lands.
#include "platform/app_entry.h"

int AppMain() { return 0; }
