// SPDX-License-Identifier: Apache-2.0
// The keyword rules of the upgrade script as data: which step a stored line runs as and the name
// it takes, read by script::ParseStep before the step touches the run.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "firmware/script_text.h"

namespace script {
// Readable failures: the parsed step's fields by name.
static void PrintTo(const ParsedStep& step, std::ostream* out) {
    *out << "{kind " << static_cast<int>(step.kind) << ", argument \"" << step.argument
         << "\", namesTmp " << step.namesTmp << "}";
}
}  // namespace script

namespace {

using script::ParsedStep;
using script::StepKind;

struct Case {
    std::string line;
    ParsedStep step;
};

ParsedStep Put(std::string name) {
    return {StepKind::kPut, std::move(name), false};
}
ParsedStep Del(std::string name) {
    return {StepKind::kDelete, std::move(name), false};
}
ParsedStep Cd(std::string directory) {
    return {StepKind::kDeviceDirectory, std::move(directory), false};
}
ParsedStep Only(StepKind kind) {
    return {kind, "", false};
}
// The same step, on an entry that holds "cd TMP".
ParsedStep WithTmp(ParsedStep step) {
    step.namesTmp = true;
    return step;
}

const ParsedStep kNone = Only(StepKind::kNone);

TEST(ParseStep, KeywordRulesAsATable) {
    const Case cases[] = {
        // Each step as the scripts write it.
        {"put vxWorks.z\n", Put("vxWorks.z")},
        {"del default.htm\n", Del("default.htm")},
        {"cd doc\n", Cd("doc")},
        {"ChangeToOEM\n", Only(StepKind::kChangeToOem)},
        {"ChangeToAnnex\n", Only(StepKind::kChangeToAnnex)},
        {"ChangeToFW\n", Only(StepKind::kChangeToFw)},
        {"bye\n", Only(StepKind::kBye)},
        {"bye", Only(StepKind::kBye)},  // the script's last line may have no line end

        // The put name ends at the first blank; del and cd keep theirs to the line end.
        {"put a.bin  \n", Put("a.bin")},
        {"put a.bin b.bin\n", Put("a.bin")},
        {"put\tShtm.dlz\n", Put("Shtm.dlz")},  // any one character stands after the keyword
        {"put  a.bin\n", Put("")},             // a second blank begins the name: none
        {"del a b\n", Del("a b")},
        {"del default.htm  \n", Del("default.htm  ")},
        {"del default.htm\r\n", Del("default.htm")},
        {"cd  doc\n", Cd(" doc")},
        {"cd doc\r\n", Cd("doc")},
        {"cd TMP", WithTmp(Cd("TMP"))},  // no line end: to the entry's end
        // A keyword with nothing after it takes an empty name.
        {"put\n", Put("")},
        {"put", Put("")},
        {"del\n", Del("")},
        {"cd", Cd("")},

        // Leading and trailing blanks: the keyword is looked for anywhere.
        {"  put a.bin\n", Put("a.bin")},
        {"\tdel x.htm\n", Del("x.htm")},
        {"   cd doc   \n", Cd("doc   ")},
        {"  ChangeToFW  \n", Only(StepKind::kChangeToFw)},
        {"  bye  \n", Only(StepKind::kBye)},

        // Letter case counts.
        {"PUT a.bin\n", kNone},
        {"Put a.bin\n", kNone},
        {"DEL x\n", kNone},
        {"CD doc\n", kNone},
        {"changetooem\n", kNone},
        {"CHANGETOFW\n", kNone},
        {"Bye\n", kNone},

        // Lines with no step: passed over.
        {"", kNone},
        {"\n", kNone},
        {"   \n", kNone},
        {"user admin\n", kNone},
        {"quit\n", kNone},
        {"ChangeTo\n", kNone},

        // The keyword inside a word, or a later keyword before the first word's: the table's order
        // decides, not the position in the line.
        {"output.bin\n", Put("bin")},
        {"model.txt\n", Del("txt")},
        {"abcd x\n", Cd("x")},
        {"goodbye\n", Only(StepKind::kBye)},
        {"bye put a.bin\n", Put("a.bin")},
        {"bye cd doc\n", Cd("doc")},
        {"del put.txt\n", Put("txt")},
        {"cd del x\n", Del("x")},
        {"ChangeToOEM del x\n", Del("x")},
        {"ChangeToFWcd", Cd("")},
        {"ChangeToFW ChangeToOEM\n", Only(StepKind::kChangeToOem)},
        {"ChangeToAnnex ChangeToOEM\n", Only(StepKind::kChangeToOem)},
        {"ChangeToOEMAnnex\n", Only(StepKind::kChangeToOem)},
        {"ChangeToAnnexOEM\n", Only(StepKind::kChangeToAnnex)},

        // "cd TMP" anywhere marks the entry, whatever step it runs as; only that exact text.
        {"cd TMP\n", WithTmp(Cd("TMP"))},
        {"  cd TMP  \n", WithTmp(Cd("TMP  "))},
        {"cd TMPX\n", WithTmp(Cd("TMPX"))},
        {"put cd TMP\n", WithTmp(Put("cd"))},
        {"del cd TMP\n", WithTmp(Del("cd TMP"))},
        {"ChangeToAnnex cd TMP\n", WithTmp(Cd("TMP"))},
        {"cd tmp\n", Cd("tmp")},
        {"cd  TMP\n", Cd(" TMP")},
        {"cd\tTMP\n", Cd("TMP")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("line \"" + c.line + "\"");
        EXPECT_EQ(script::ParseStep(c.line), c.step);
    }
}

}  // namespace
