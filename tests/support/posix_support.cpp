// SPDX-License-Identifier: Apache-2.0
#include "tests/support/posix_support.h"

#include <iconv.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> Encode(const std::string& utf8, const char* encoding,
                                 const std::string& bom) {
    std::vector<std::uint8_t> out(bom.begin(), bom.end());
    iconv_t cd = iconv_open(encoding, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error("iconv_open failed");
    }
    std::string input = utf8;
    char* in = input.data();
    std::size_t inLeft = input.size();
    std::vector<char> buffer(input.size() * 4 + 16);
    char* outPtr = buffer.data();
    std::size_t outLeft = buffer.size();
    std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1)) {
        throw std::runtime_error("iconv failed");
    }
    out.insert(out.end(), buffer.data(), outPtr);
    return out;
}

}  // namespace testing_support
