// SPDX-License-Identifier: Apache-2.0
// The pre-flight check of the Linux launcher (flashmoor --preflight): everything a run would check
// or need, without storing anything on the device and without a reboot. It talks to the device's
// address alone (the status page, as a run reads it first) and reads this computer's settings.
// Each line is a check, its result and, for a warning or a stop, the cause and the next step in
// the words of docs/messages.md.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace frontend {

enum class CheckResult { Ok, Warning, Stop, NotChecked };
const char* ResultWord(CheckResult result);  // "ok", "warning", "stop", "not checked"

// The pre-flight's exit codes.
inline constexpr int kExitPreflightGo = 0;
inline constexpr int kExitPreflightWarnings = 20;
inline constexpr int kExitPreflightStop = 21;

// A warning or a stop the pre-flight can give: its cause and the next step.
struct Finding {
    const char* id;
    const char* cause;
    const char* next;
};
// Every finding; docs/messages.md lists each one's cause and next step in these words.
const std::vector<Finding>& Findings();

struct CheckLine {
    std::string check;
    CheckResult result = CheckResult::Ok;
    std::string detail;
    std::string finding;  // the Finding's id for a warning or a stop (or a check not made)
    std::vector<std::string> notes;  // further lines: the plan's files, more findings
};

struct PreflightReport {
    std::vector<CheckLine> lines;
    int ExitCode() const;  // 21 with a stop, 20 with a warning, else 0
};

// The report as lines for a person: "CHECK: RESULT: DETAIL", then the cause and the next step.
std::string PlainReport(const PreflightReport& report);
// The report as one JSON object.
std::string JsonReport(const PreflightReport& report);

// What the firewall rules say about the device's data connections: input from `device` to TCP
// `ports` on `interface`, new connections.
struct FirewallVerdict {
    bool drops = false;
    std::string rule;        // the rule (or chain policy) that drops them, as the ruleset writes it
    std::string where;       // its table and chain
    std::uint16_t port = 0;  // the first port it drops
};
// Reads `nft list ruleset` output narrowly: the base chains of the input hook, their rules in
// order as far as their matches are understood (saddr, daddr-free tcp dport, iifname, l4proto,
// ct state), the verdicts accept, drop and reject, and the chain's policy. A rule with a match
// it does not understand is passed over.
FirewallVerdict NftVerdict(const std::string& ruleset, const std::string& device,
                           const std::string& interface, std::uint16_t firstPort,
                           std::uint16_t lastPort);
// The same over `iptables-save` output (the filter table's INPUT chain).
FirewallVerdict IptablesVerdict(const std::string& rules, const std::string& device,
                                const std::string& interface, std::uint16_t firstPort,
                                std::uint16_t lastPort);

struct PreflightOptions {
    std::string adapter;  // --adapter: the adapter to check; empty: as start-up would choose
    bool json = false;
    bool tui = false;
};

// Runs every check; the report is printed by the caller. The settings of the platform layer
// (registry source, drive) must be in place.
PreflightReport RunPreflight(const PreflightOptions& options);

// The launcher's entry: runs the checks, prints the report (plain, JSON or drawn in the terminal)
// and returns the exit code.
int PreflightMain(const PreflightOptions& options);

}  // namespace frontend
