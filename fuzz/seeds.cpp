// SPDX-License-Identifier: Apache-2.0
// Writes the status page seeds of the fuzz corpus: the simulated device's answers in each page
// layout, with and without a customer version, with its MAC faults and over-long pages, and its
// refusals. Each seed begins with the target's three control bytes (flags, then the cut
// choice): one seed reads the answer whole, another in small pieces.
//
//   fuzz_seeds DIRECTORY
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "devsim/config.h"
#include "devsim/status_page.h"

namespace {

struct Seed {
    std::string name;
    std::string answer;
};

std::vector<Seed> Answers() {
    using devsim::Config;
    using devsim::PageStyle;
    std::vector<Seed> seeds;
    const struct {
        const char* name;
        PageStyle style;
    } styles[] = {{"script", PageStyle::kScript},
                  {"table0809", PageStyle::kTable0809},
                  {"tableold", PageStyle::kTableOld}};
    for (const auto& s : styles) {
        Config config;
        config.address = "192.168.1.254";
        config.pageStyle = s.style;
        const auto page = [&](const char* version, const char* customer) {
            return devsim::HttpAnswer(200, "OK", devsim::StatusPageBody(config, version, customer));
        };
        seeds.push_back({std::string(s.name), page("USB_080902_REL9", "")});
        seeds.push_back({std::string(s.name) + "-customer", page("ADSL_4.1.0.14", "C1")});
        config.faults.lowercaseMac = true;
        seeds.push_back({std::string(s.name) + "-lowercase", page("USB_080902_REL9", "")});
        config.faults.lowercaseMac = false;
        config.faults.foreignMac = true;
        seeds.push_back({std::string(s.name) + "-foreign", page("USB_080902_REL9", "")});
        config.faults.foreignMac = false;
        config.faults.longPage = devsim::LongPage::kTail;
        seeds.push_back({std::string(s.name) + "-longtail", page("USB_032002_REL9", "")});
        config.faults.longPage = devsim::LongPage::kHead;
        seeds.push_back({std::string(s.name) + "-longhead", page("USB_032002_REL9", "")});
    }
    seeds.push_back({"404", devsim::HttpAnswer(404, "Not Found", "<HTML>404 Not Found</HTML>")});
    seeds.push_back({"402", devsim::HttpAnswer(402, "Site or Page Not Found", "")});
    seeds.push_back({"401", devsim::HttpAnswer(401, "Unauthorized", "401 Unauthorized",
                                               "WWW-Authenticate: Basic realm=\"device\"\r\n")});
    return seeds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIRECTORY\n");
        return 2;
    }
    const std::string dir = argv[1];
    // flags: the state (GetMAC, PutUpdateHtm_2), the device's close; cuts: whole, then pieces.
    const std::string heads[] = {std::string("\x00\x00\x00", 3), std::string("\x01\x05\x03", 3),
                                 std::string("\x10\x07\x07", 3)};
    for (const Seed& seed : Answers()) {
        for (std::size_t i = 0; i < std::size(heads); ++i) {
            std::ofstream out(dir + "/" + seed.name + "-" + std::to_string(i), std::ios::binary);
            out << heads[i] << seed.answer;
            if (!out) {
                std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", dir.c_str());
                return 1;
            }
        }
    }
    return 0;
}
