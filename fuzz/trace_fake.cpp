// SPDX-License-Identifier: Apache-2.0
// The trace routine for the fuzz targets: formats each line as the real one does, bounded the
// same way, and keeps it instead of writing it anywhere.
#include <cstdarg>
#include <cstdio>

#include "diag/trace.h"
#include "fuzz/support.h"

void DebugTrace(const char* format, ...) {
    char line[kTraceLimit + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    fuzzing::LastTrace() = line;
}
