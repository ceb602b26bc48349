// SPDX-License-Identifier: Apache-2.0
// The fault schedule's text form: one fault a line, "WHEN ACTION [ARGUMENT]".
#include "devsim/schedule.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "devsim/config.h"

namespace devsim {
namespace {

struct ActInfo {
    Act act;
    const char* name;
    enum { kNone, kNumber, kSeconds, kText, kOptionalText } argument;
};

constexpr ActInfo kActs[] = {
    {Act::kRefuse, "refuse", ActInfo::kNone},
    {Act::kReset, "reset", ActInfo::kNone},
    {Act::kDrop, "drop", ActInfo::kNone},
    {Act::kSilent, "silent", ActInfo::kNone},
    {Act::kDelay, "delay", ActInfo::kNumber},
    {Act::kSplit, "split", ActInfo::kNumber},
    {Act::kCoalesce, "coalesce", ActInfo::kNone},
    {Act::kReply, "reply", ActInfo::kText},
    {Act::kOpeningFirst, "opening-first", ActInfo::kNone},
    {Act::kCutData, "cut", ActInfo::kNumber},
    {Act::kTakes, "takes", ActInfo::kSeconds},
    {Act::kNever, "never", ActInfo::kNone},
    {Act::kVersion, "version", ActInfo::kText},
    {Act::kOld, "old", ActInfo::kNone},
    {Act::kBreak, "break", ActInfo::kText},
    {Act::kOverstate, "overstate", ActInfo::kNumber},
    {Act::kTrickle, "trickle", ActInfo::kNumber},
    {Act::kFlood, "flood", ActInfo::kOptionalText},
    {Act::kNoLineEnd, "no-line-end", ActInfo::kNone},
    {Act::kNoData, "no-data", ActInfo::kNone},
};

enum class KindClass { kReboot, kData, kGreeting, kStore, kFtp, kWeb, kBad };

KindClass Classify(std::string_view kind) {
    if (kind == "reboot")
        return KindClass::kReboot;
    if (kind == "data")
        return KindClass::kData;
    if (kind == "greeting")
        return KindClass::kGreeting;
    if (kind == "STOR")
        return KindClass::kStore;
    if (kind == "web" || (kind.size() > 1 && kind.front() == '/'))
        return KindClass::kWeb;
    if (kind == "ftp")
        return KindClass::kFtp;
    if (kind.empty() || kind.size() > 8)
        return KindClass::kBad;
    for (char ch : kind) {
        if (ch < 'A' || ch > 'Z')
            return KindClass::kBad;
    }
    return KindClass::kFtp;
}

// Which actions fit which kind of exchange.
bool Fits(Act act, KindClass kind) {
    switch (act) {
        case Act::kTakes:
        case Act::kNever:
        case Act::kVersion:
        case Act::kOld:
            return kind == KindClass::kReboot;
        case Act::kCutData:
            return kind == KindClass::kData;
        case Act::kCoalesce:
            return kind == KindClass::kGreeting || kind == KindClass::kStore;
        case Act::kOpeningFirst:
        case Act::kNoData:
            return kind == KindClass::kStore;
        case Act::kFlood:
            return kind != KindClass::kReboot;
        case Act::kNoLineEnd:
            return kind != KindClass::kReboot && kind != KindClass::kWeb &&
                   kind != KindClass::kData;
        case Act::kRefuse:
        case Act::kReset:
        case Act::kDrop:
        case Act::kSilent:
        case Act::kDelay:
            return kind != KindClass::kReboot;
        case Act::kSplit:
        case Act::kReply:
        case Act::kBreak:
            return kind != KindClass::kReboot && kind != KindClass::kData;
        case Act::kOverstate:
        case Act::kTrickle:
            return kind == KindClass::kWeb;
    }
    return false;
}

bool Number(std::string_view text, int& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The next word of `rest`, taken off it.
std::string_view Word(std::string_view& rest) {
    rest = Trim(rest);
    const std::size_t end = rest.find_first_of(" \t");
    const std::string_view word = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : Trim(rest.substr(end));
    return word;
}

// "KIND", "KIND:N", "KIND:N+", "KIND:A-B", each optionally followed by "@B".
bool ParseWhen(std::string_view when, ScheduledFault& fault, std::string& error) {
    if (const std::size_t at = when.rfind('@'); at != std::string_view::npos) {
        if (!Number(when.substr(at + 1), fault.boot) || fault.boot < 0) {
            error = "the boot after '@' must be a number from 0";
            return false;
        }
        when = when.substr(0, at);
    }
    std::string_view count;
    if (const std::size_t colon = when.rfind(':'); colon != std::string_view::npos) {
        count = when.substr(colon + 1);
        when = when.substr(0, colon);
    }
    fault.kind = std::string(when);
    if (Classify(when) == KindClass::kBad) {
        error = "unknown kind '" + fault.kind +
                "' (an FTP verb in upper case, greeting, data, ftp, web, a web path or reboot)";
        return false;
    }
    fault.first = fault.last = 1;
    if (count.empty())
        return true;
    bool ok = false;
    if (count.back() == '+') {
        ok = Number(count.substr(0, count.size() - 1), fault.first);
        fault.last = INT_MAX;
    } else if (const std::size_t dash = count.find('-'); dash != std::string_view::npos) {
        ok = Number(count.substr(0, dash), fault.first) &&
             Number(count.substr(dash + 1), fault.last);
    } else {
        ok = Number(count, fault.first);
        fault.last = fault.first;
    }
    if (!ok || fault.first < 1 || fault.last < fault.first) {
        error = "bad count '" + std::string(count) + "' (N, N+ or A-B, counted from 1)";
        return false;
    }
    return true;
}

}  // namespace

const char* ActName(Act act) {
    for (const ActInfo& info : kActs) {
        if (info.act == act)
            return info.name;
    }
    return "?";
}

std::optional<ScheduledFault> ParseFaultLine(std::string_view line, std::string& error) {
    error.clear();
    line = Trim(line);
    if (line.empty() || line.front() == '#')
        return std::nullopt;
    std::string_view rest = line;
    const std::string_view when = Word(rest);
    const std::string_view actWord = Word(rest);
    ScheduledFault fault;
    if (!ParseWhen(when, fault, error))
        return std::nullopt;
    const ActInfo* info = nullptr;
    for (const ActInfo& candidate : kActs) {
        if (actWord == candidate.name)
            info = &candidate;
    }
    if (info == nullptr) {
        error = actWord.empty() ? "no action after '" + std::string(when) + "'"
                                : "unknown action '" + std::string(actWord) + "'";
        return std::nullopt;
    }
    fault.act = info->act;
    if (!Fits(fault.act, Classify(fault.kind))) {
        error = std::string("the action ") + info->name + " does not apply to " + fault.kind;
        return std::nullopt;
    }
    const std::string argument(rest);
    switch (info->argument) {
        case ActInfo::kNone:
            if (!argument.empty()) {
                error = std::string("the action ") + info->name + " takes no argument";
                return std::nullopt;
            }
            break;
        case ActInfo::kNumber: {
            int value = 0;
            std::string_view numbers = argument;
            const std::string_view first = Word(numbers);
            if ((fault.act == Act::kSplit || fault.act == Act::kTrickle) && !numbers.empty()) {
                int pause = -1;
                if (!Number(numbers, pause) || pause < 0) {
                    error = std::string("the action ") + info->name +
                            " takes a byte count and, optionally, milliseconds";
                    return std::nullopt;
                }
                fault.pause = pause;
            } else if (!numbers.empty()) {
                value = -1;
            }
            if (value < 0 || !Number(first, value) || value < (fault.act == Act::kDelay ? 0 : 1)) {
                error = std::string("the action ") + info->name +
                        (fault.act == Act::kDelay ? " needs milliseconds" : " needs a byte count");
                return std::nullopt;
            }
            fault.number = value;
            break;
        }
        case ActInfo::kSeconds: {
            double seconds = -1;
            std::size_t used = 0;
            try {
                seconds = std::stod(argument, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            if (argument.empty() || used != argument.size() || !(seconds >= 0) || seconds > 86400) {
                error = "the action takes needs seconds (fractions allowed)";
                return std::nullopt;
            }
            fault.number = std::lround(seconds * 1000);
            break;
        }
        case ActInfo::kOptionalText:
            // A web flood is filler; only the FTP side floods with a text of the schedule's.
            if (fault.act == Act::kFlood && Classify(fault.kind) == KindClass::kWeb &&
                !argument.empty()) {
                error = std::string("the action ") + info->name + " takes no argument";
                return std::nullopt;
            }
            fault.text = argument;
            break;
        case ActInfo::kText:
            if (argument.empty()) {
                error = std::string("the action ") + info->name + " needs a text";
                return std::nullopt;
            }
            if (fault.act == Act::kBreak) {
                const auto point = ParseFaultPoint(fault.kind + ":1:" + argument);
                if (!point) {
                    error = "break needs refuse, silent or drop";
                    return std::nullopt;
                }
                fault.breakAction = static_cast<int>(point->action);
            } else if (argument.find_first_of("\"\n\r") != std::string::npos &&
                       fault.act == Act::kVersion) {
                error = "a version must not hold double quotes";
                return std::nullopt;
            }
            fault.text = argument;
            break;
    }
    return fault;
}

bool ParseSchedule(std::string_view text, std::vector<ScheduledFault>& out, std::string& error) {
    int number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        std::string problem;
        auto fault = ParseFaultLine(line, problem);
        if (!problem.empty()) {
            error = "line " + std::to_string(number) + ": " + problem;
            return false;
        }
        if (fault) {
            fault->line = number;
            out.push_back(std::move(*fault));
        }
    }
    return true;
}

std::string FaultLineText(const ScheduledFault& fault) {
    std::string when = fault.kind + ":" + std::to_string(fault.first);
    if (fault.last == INT_MAX) {
        when += "+";
    } else if (fault.last != fault.first) {
        when += "-" + std::to_string(fault.last);
    }
    if (fault.boot >= 0)
        when += "@" + std::to_string(fault.boot);
    std::string text = when + " " + ActName(fault.act);
    if (fault.act == Act::kTakes) {
        text += " " + std::to_string(fault.number / 1000) + "." +
                std::to_string(fault.number % 1000 / 100);
    } else if (fault.act == Act::kDelay || fault.act == Act::kSplit || fault.act == Act::kCutData ||
               fault.act == Act::kOverstate || fault.act == Act::kTrickle) {
        text += " " + std::to_string(fault.number);
        if (fault.act == Act::kTrickle && fault.pause >= 0)
            text += " " + std::to_string(fault.pause);
    } else if (fault.act == Act::kBreak) {
        text += std::string(" ") + FaultActionName(static_cast<FaultAction>(fault.breakAction));
    } else if (!fault.text.empty()) {
        text += " " + fault.text;
    }
    return text;
}

}  // namespace devsim
