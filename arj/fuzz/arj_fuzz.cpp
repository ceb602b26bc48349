// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: the archive reader, the extraction checks and every decoder, on arbitrary
// bytes. Garbled entries are tried with the password the seed corpus uses.
#include <cstddef>
#include <cstdint>

#include "arj/decoder.h"
#include "arj/error.h"
#include "arj/format.h"
#include "arj/source.h"

namespace {

// A few bytes of input can legitimately claim gigabytes of output; stop early to keep each run
// short (the decoder checks nothing more after the first megabyte that it did not before).
constexpr std::size_t kOutputLimit = 1 << 20;

struct Enough {};

class LimitedSink final : public arj::Sink {
  public:
    void Write(std::span<const std::uint8_t> data) override {
        total_ += data.size();
        if (total_ > kOutputLimit)
            throw Enough{};
    }

  private:
    std::size_t total_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    arj::MemorySource source({data, size});
    try {
        const arj::Archive archive = arj::ReadArchive(source);
        try {
            arj::CheckExtractable(archive, true);
        } catch (const arj::Error&) {
        }
        for (const arj::Entry& e : archive.entries) {
            for (const char* password : {"fuzz", ""}) {
                LimitedSink sink;
                try {
                    arj::DecodeEntry(source, e, password, sink);
                } catch (const arj::Error&) {
                } catch (const Enough&) {
                }
            }
        }
    } catch (const arj::Error&) {
    }
    return 0;
}
