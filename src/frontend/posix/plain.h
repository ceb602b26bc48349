// SPDX-License-Identifier: Apache-2.0
// The plain front end: what the dialogs show, as lines on stdout. It prints status-box changes
// (a last line rewritten in place only when more than its turning mark changes), the progress bar
// in steps of a tenth of its range, every message box with its caption, text and buttons, and
// dialog captions. Password fields are never printed.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "frontend/status_lines.h"
#include "platform/posix/model.h"

namespace plat::posix {

class PlainFrontEnd : public FrontEnd {
  public:
    explicit PlainFrontEnd(std::FILE* out) : out_(out) {}

    void DialogOpened(Window dialog) override;
    void DialogClosed(Window dialog) override;
    void TextChanged(Window window, const std::string& before) override;
    void ProgressChanged(Window bar) override;
    void MessageBoxOpened(const MessageBoxInfo& box) override;
    void MessageBoxClosed(const MessageBoxInfo& box) override;

    void Line(const std::string& text);
    // A note the launcher adds to each progress line (the bytes stored, the time left); empty:
    // none.
    void SetProgressNote(std::function<std::string()> note) { progressNote_ = std::move(note); }

  private:
    std::FILE* out_;
    std::function<std::string()> progressNote_;
    std::map<Window, int> lastProgress_;
};

using plat::NewStatusLines;

}  // namespace plat::posix
