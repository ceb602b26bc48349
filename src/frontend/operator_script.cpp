// SPDX-License-Identifier: Apache-2.0
#include "frontend/operator_script.h"

#include <cctype>
#include <charconv>

#include "platform/types.h"

namespace plat {
namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

bool ParseOperatorNumber(std::string_view s, int& out) {
    if (s.empty())
        return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

namespace {

// A button caption as the operator names it: without the '&' of a keyboard accelerator.
std::string CaptionName(const std::string& caption) {
    std::string out;
    for (char c : caption) {
        if (c != '&')
            out += c;
    }
    return Lower(Trim(out));
}

}  // namespace

bool ButtonCalled(const std::string& caption, std::string_view name) {
    return CaptionName(caption) == Lower(name);
}

const char* BoxButtonName(int id) {
    switch (id) {
        case kIdOk:
            return "OK";
        case kIdCancel:
            return "Cancel";
        case kIdYes:
            return "Yes";
        case kIdNo:
            return "No";
        default:
            return "?";
    }
}

std::optional<OperatorAction> ParseOperatorLine(std::string_view line, std::string& error) {
    error.clear();
    const auto hash = line.find('#');
    if (hash != std::string_view::npos)
        line = line.substr(0, hash);
    line = Trim(line);
    if (line.empty())
        return std::nullopt;
    const auto space = line.find_first_of(" \t");
    const std::string verb = Lower(line.substr(0, space));
    const std::string_view rest =
        space == std::string_view::npos ? std::string_view{} : Trim(line.substr(space));
    OperatorAction a;
    if (verb == "adapter") {
        a.kind = OperatorAction::Kind::Adapter;
        if (!ParseOperatorNumber(rest, a.number) || a.number < 1) {
            error = "adapter needs a number from 1";
            return std::nullopt;
        }
    } else if (verb == "set") {
        a.kind = OperatorAction::Kind::Set;
        const auto sp = rest.find_first_of(" \t");
        if (!ParseOperatorNumber(rest.substr(0, sp), a.number)) {
            error = "set needs a control id and a text";
            return std::nullopt;
        }
        // The text is everything after the id, blanks inside kept.
        a.text = sp == std::string_view::npos ? std::string() : std::string(Trim(rest.substr(sp)));
    } else if (verb == "press") {
        a.kind = OperatorAction::Kind::Press;
        if (rest.empty()) {
            error = "press needs a button caption or id";
            return std::nullopt;
        }
        a.text = std::string(rest);
    } else if (verb == "answer") {
        a.kind = OperatorAction::Kind::Answer;
        const std::string r = Lower(rest);
        if (r == "ok") {
            a.number = kIdOk;
        } else if (r == "yes") {
            a.number = kIdYes;
        } else if (r == "no") {
            a.number = kIdNo;
        } else if (r == "cancel") {
            a.number = kIdCancel;
        } else {
            error = "answer needs OK, Yes, No or Cancel";
            return std::nullopt;
        }
    } else if (verb == "password") {
        a.kind = OperatorAction::Kind::Password;
        a.text = std::string(rest);
    } else if (verb == "wait") {
        if (Lower(rest) == "idle") {
            a.kind = OperatorAction::Kind::WaitIdle;
        } else if (ParseOperatorNumber(rest, a.number) && a.number >= 0) {
            a.kind = OperatorAction::Kind::WaitMs;
        } else {
            error = "wait needs 'idle' or a number of milliseconds";
            return std::nullopt;
        }
    } else {
        error = "unknown action '" + verb + "'";
        return std::nullopt;
    }
    return a;
}

std::string DescribeAction(const OperatorAction& a) {
    switch (a.kind) {
        case OperatorAction::Kind::Adapter:
            return "adapter " + std::to_string(a.number);
        case OperatorAction::Kind::Set:
            return "set " + std::to_string(a.number) + " " + a.text;
        case OperatorAction::Kind::Press:
            return "press " + a.text;
        case OperatorAction::Kind::Answer:
            return std::string("answer ") + BoxButtonName(a.number);
        case OperatorAction::Kind::Password:
            return "password " + std::string(a.text.size(), '*');
        case OperatorAction::Kind::WaitIdle:
            return "wait idle";
        case OperatorAction::Kind::WaitMs:
            return "wait " + std::to_string(a.number);
    }
    return {};
}

}  // namespace plat
