// SPDX-License-Identifier: Apache-2.0
// arj-raw-archive OUT NAME...: writes an ARJ archive of stored files named exactly NAME (the
// content of each is its name and a newline), whatever the names say. The Windows tests use it
// for archives that our package builder rightly never writes.
#include <iostream>
#include <string>
#include <vector>

#include "arj_test_util.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: arj-raw-archive OUT NAME...\n";
        return 2;
    }
    std::vector<arjtest::RawEntry> entries;
    for (int i = 2; i < argc; ++i) {
        arjtest::RawEntry e;
        e.name = argv[i];
        e.data = arjtest::ToBytes(e.name + "\n");
        entries.push_back(e);
    }
    arjtest::WriteBytes(argv[1], arjtest::BuildRaw({}, entries));
    return 0;
}
