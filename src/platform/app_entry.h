// The tool's entry point, called by each backend's launcher once the platform is set up.
// Returns the process exit code.
#pragma once

int AppMain();
