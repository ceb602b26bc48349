// SPDX-License-Identifier: Apache-2.0
// Status page answers that the simulated device never gives, from a small server on a loopback
// address of the test's namespace that answers the one request with a fixed text: the order of
// the missing-page and refused-login tests, a customer version ahead of the version, a notice
// still queued for the closed connection, answers that arrive in pieces, and pages whose version
// cannot be read. Mostly read in the interlude's state, whose course after a reading is short:
// the web side hands over to a new FTP control connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ftp/ftp.h"
#include "resources/dialogs.h"
#include "tests/support/web_fixture.h"

namespace {

using webtest::WebTest;

constexpr const char* kAnswerAddress = "127.0.0.3";

// Accepts one connection on port 80, reads the request and writes the answer: its first piece
// at once, each further piece when the test releases it. Then, if told to, it closes its side
// when released once more, and keeps the connection until the tool closes it.
class FixedAnswerServer {
  public:
    explicit FixedAnswerServer(std::string answer)
        : FixedAnswerServer({std::move(answer)}, false) {}
    FixedAnswerServer(std::vector<std::string> pieces, bool closeAtEnd)
        : pieces_(std::move(pieces)), closeAtEnd_(closeAtEnd) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(80);
        ::inet_pton(AF_INET, kAnswerAddress, &at.sin_addr);
        bound_ = ::bind(listener_, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0 &&
                 ::listen(listener_, 1) == 0;
        if (bound_) {
            thread_ = std::thread([this] { Serve(); });
        }
    }
    ~FixedAnswerServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        released_cv_.notify_all();
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    bool bound() const { return bound_; }
    bool answered() const { return answered_.load(); }
    // The steps the test releases one by one: every piece after the first, and the close.
    std::size_t steps() const { return pieces_.size() - 1 + (closeAtEnd_ ? 1 : 0); }
    // Lets the next step go out.
    void Release() {
        {
            std::lock_guard lock(mutex_);
            ++released_;
        }
        released_cv_.notify_all();
    }

  private:
    // Waits until `step` steps have been released; false when the server stops first. The bound
    // only keeps a broken case from hanging the server.
    bool Released(std::size_t step) {
        std::unique_lock lock(mutex_);
        return released_cv_.wait_for(lock, std::chrono::seconds(60), [&] {
            return stopping_ || released_ >= step;
        }) && !stopping_;
    }

    void Serve() {
        const int c = ::accept(listener_, nullptr, nullptr);
        if (c < 0) {
            return;
        }
        std::string request;
        char chunk[512];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
            if (n <= 0) {
                break;
            }
            request.append(chunk, static_cast<std::size_t>(n));
        }
        for (std::size_t i = 0; i < pieces_.size(); ++i) {
            if (i > 0 && !Released(i)) {
                break;
            }
            ::send(c, pieces_[i].data(), pieces_[i].size(), MSG_NOSIGNAL);
        }
        answered_ = true;
        if (closeAtEnd_ && Released(pieces_.size())) {
            ::shutdown(c, SHUT_WR);
        }
        while (::recv(c, chunk, sizeof chunk, 0) > 0) {
        }
        ::close(c);
    }

    std::vector<std::string> pieces_;
    bool closeAtEnd_ = false;
    int listener_ = -1;
    bool bound_ = false;
    std::atomic<bool> answered_{false};
    std::mutex mutex_;
    std::condition_variable released_cv_;
    std::size_t released_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

// The operator of the other web tests, who also closes a login prompt at once (no answer here
// should open one), so that a wrong turn ends the case instead of waiting for a password.
class PromptClosingOperator : public plat::posix::Agent {
  public:
    explicit PromptClosingOperator(apptest::DialogOperator& inner) : inner_(inner) {}
    bool promptSeen = false;
    bool declineQuestions = false;  // a Yes/No box is answered No

    void BoxOpened(plat::posix::MessageBoxInfo& box) override {
        inner_.BoxOpened(box);
        if (declineQuestions && box.style.buttons == plat::BoxButtons::YesNo) {
            box.answer = plat::kIdNo;
            inner_.boxes.back().answer = plat::kIdNo;
        }
    }
    bool Idle() override {
        plat::Window top = plat::posix::TopDialog();
        if (top != nullptr && top->templateId == resources::kDialogLogin && !top->ended) {
            promptSeen = true;
            plat::EndModalDialog(top, 0);
            return true;
        }
        return inner_.Idle();
    }
    std::chrono::steady_clock::time_point NextWake() override { return inner_.NextWake(); }

  private:
    apptest::DialogOperator& inner_;
};

class Answers : public WebTest {
  protected:
    void SetUp() override {
        WebTest::SetUp();
        plat::posix::SetAgent(&closer_);
    }
    // One reading of `answer` in PutUpdateHtm_2; returns once the reader has handed over.
    void ReadAnswer(plat::Window dialog, const std::string& answer) {
        FixedAnswerServer server(answer);
        ReadPieces(dialog, server);
    }
    // The same for an answer in pieces: each further piece goes out once the reader has taken
    // in the ones before and waits for more.
    void ReadPieces(plat::Window dialog, FixedAnswerServer& server) {
        ASSERT_TRUE(server.bound());
        SetParts(PROC_PROF.DEVICEIPOctets, {"127", "0", "0", "3"});
        PROC_PROF.Run_State = run_state::PutUpdateHtm_2;
        ClearTrace();
        ConnectWeb();
        readSocket_ = PROC_PROF.WebConnSocket;
        for (std::size_t i = 1; i <= server.steps(); ++i) {
            ASSERT_TRUE(apptest::WaitFor([&] { return PartialReads() >= i; }));
            server.Release();
        }
        ASSERT_TRUE(apptest::WaitFor([&] { return Traced("FD_READ_PutUpdate_2"); }));
        // Handed over to a new FTP control connection, or the run ended.
        ASSERT_TRUE(apptest::WaitFor([&] {
            return PROC_PROF.Run_State == run_state::FTP_GREETING ||
                   PROC_PROF.Run_State == run_state::kIdle;
        }));
        EXPECT_EQ(PROC_PROF.Run_State, run_state::FTP_GREETING);
        Close_Socket(dialog);
        EnableUI();
    }
    // Reads that left the answer waiting for more.
    std::size_t PartialReads() const {
        const auto trace = Trace();
        return static_cast<std::size_t>(std::count_if(trace.begin(), trace.end(), [](auto& line) {
            return line.starts_with("status page answer: ") && line.ends_with(" bytes so far");
        }));
    }
    plat::Socket readSocket_ = plat::kInvalidSocket;
    PromptClosingOperator closer_{operator_};
};

TEST_F(Answers, WhatTheReaderTakesFromAnAnswer) {
    const std::string mac = std::string(MakerPrefix()) + ":01:02:03";
    struct Case {
        const char* name;
        std::string answer;
        std::uint32_t versionUnknown;
        const char* version;   // CompleteFirmwareVersion afterwards
        const char* customer;  // CutomerVersion afterwards
        bool pageMissing;
    };
    const Case cases[] = {
        // The missing-page test comes before the refused-login test.
        {"401 and 404 together", "HTTP/1.1 401 Unauthorized\r\n\r\n<H1>404 Not Found</H1>", 1,
         "KEPT", "KEPT C", true},
        {"customer version ahead of the version",
         "HTTP/1.1 200 OK\r\n\r\nst_customer_sw_ver = \"C9\"; st_lan_mac[0] = \"" + mac +
             "\"; st_sw_ver = \"X9\";",
         0, "X9", "KEPT C", false},
        {"both versions in order",
         "HTTP/1.1 200 OK\r\n\r\nst_lan_mac[0] = \"" + mac +
             "\"; st_sw_ver = \"X1\"; st_customer_sw_ver = \"C1\";",
         0, "X1", "C1", false},
    };
    RunMainDialog([&](plat::Window dialog) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            PROC_PROF.VersionUnknown = 0;
            PROC_PROF.CompleteFirmwareVersion = "KEPT";
            PROC_PROF.CutomerVersion = "KEPT C";
            operator_.boxes.clear();
            ReadAnswer(dialog, c.answer);
            EXPECT_EQ(Traced("WEB Page do not found"), c.pageMissing);
            EXPECT_EQ(PROC_PROF.VersionUnknown, c.versionUnknown);
            EXPECT_EQ(PROC_PROF.CompleteFirmwareVersion, c.version);
            EXPECT_EQ(PROC_PROF.CutomerVersion, c.customer);
            EXPECT_TRUE(WebBoxes().empty());
            EXPECT_FALSE(closer_.promptSeen);
            EXPECT_EQ(PROC_PROF.WebPassword, "tulipcat");
            EXPECT_TRUE(Traced("FTP Connection build"));
        }
    });
}

TEST_F(Answers, ANoticeForTheClosedConnectionIsIgnored) {
    const std::string mac = std::string(MakerPrefix()) + ":01:02:03";
    // Clear of the local ports the other case's closed connections still hold.
    PROC_PROF.WebPortCounter = 500;
    RunMainDialog([&](plat::Window dialog) {
        ReadAnswer(dialog, "st_lan_mac[0] = \"" + mac + "\"; st_sw_ver = \"X1\";");
        ASSERT_NE(readSocket_, plat::kInvalidSocket);
        // A second read notice of the reading's socket, queued behind the first.
        PROC_PROF.Run_State = run_state::PutUpdateHtm_2;
        plat::SendToWindow(dialog, WSA_ASYNC, static_cast<plat::WParam>(readSocket_),
                           static_cast<plat::LParam>(plat::kFdRead));
        EXPECT_EQ(TraceCount("FD_READ_PutUpdate_2"), 1u);
        EXPECT_EQ(TraceCount("FTP Connection build"), 1u);
        EXPECT_EQ(PROC_PROF.Run_State, run_state::PutUpdateHtm_2);
        EnableUI();
    });
}

TEST_F(Answers, AnAnswerInPiecesIsReadWhole) {
    const std::string mac = std::string(MakerPrefix()) + ":01:02:03";
    const std::string body = "<script>st_lan_mac[0] = \"" + mac +
                             "\"; st_sw_ver = \"X7\"; st_customer_sw_ver = \"C7\";</script>";
    const std::string header = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                               "\r\nConnection: close\r\n\r\n";
    const std::string plainHeader = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    // Cut in the middle of the MAC marker, the MAC, the version marker and the version.
    const auto cut = [&](const std::string& head) {
        const std::string all = head + body;
        std::vector<std::string> pieces;
        std::size_t from = 0;
        for (const char* text : {"lan_mac", mac.c_str(), "sw_ver = ", "X7"}) {
            const std::size_t at = all.find(text, from) + std::string_view(text).size() / 2;
            pieces.push_back(all.substr(from, at - from));
            from = at;
        }
        pieces.push_back(all.substr(from));
        return pieces;
    };
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        bool closeAtEnd;
    };
    const Case cases[] = {
        {"header and body apart, with a length", {header, body}, false},
        {"cut inside the markers, with a length", cut(header), false},
        {"cut inside the markers, ended by the close", cut(plainHeader), true},
    };
    PROC_PROF.WebPortCounter = 300;
    RunMainDialog([&](plat::Window dialog) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            PROC_PROF.VersionUnknown = 0;
            PROC_PROF.CompleteFirmwareVersion = "KEPT";
            PROC_PROF.CutomerVersion = "KEPT C";
            operator_.boxes.clear();
            FixedAnswerServer server(c.pieces, c.closeAtEnd);
            ReadPieces(dialog, server);
            EXPECT_EQ(PartialReads(), c.pieces.size() - (c.closeAtEnd ? 0 : 1));
            EXPECT_EQ(PROC_PROF.DeviceMac, mac);
            EXPECT_EQ(PROC_PROF.CompleteFirmwareVersion, "X7");
            EXPECT_EQ(PROC_PROF.CutomerVersion, "C7");
            EXPECT_EQ(PROC_PROF.VersionUnknown, 0u);
            EXPECT_EQ(Traced("FD_CLOSE"), c.closeAtEnd);
            // Read once whole: one trace of the received text, and no retry.
            const auto trace = Trace();
            EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                                    [](auto& line) { return line.starts_with("recvbuf= "); }),
                      1);
            EXPECT_FALSE(Traced("Timer 15 in 6"));
            EXPECT_TRUE(WebBoxes().empty());
            EXPECT_TRUE(Traced("FTP Connection build"));
        }
    });
}

TEST_F(Answers, APageWhoseVersionCannotBeReadAsksTheOperator) {
    const std::string mac = std::string(MakerPrefix()) + ":01:02:03";
    const std::string header = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    const char* kQuestion = "Can not get current version . Would you continue upgrade process ?";
    struct Case {
        const char* name;
        std::string page;
    };
    const Case cases[] = {
        {"no version marker", "st_lan_mac[0] = \"" + mac + "\";"},
        {"an empty version", "st_lan_mac[0] = \"" + mac + "\"; st_sw_ver = \"\";"},
        {"the page ends inside the version", "st_lan_mac[0] = \"" + mac + "\"; st_sw_ver = \"X"},
    };
    closer_.declineQuestions = true;
    PROC_PROF.WebPortCounter = 600;
    RunMainDialog([&](plat::Window) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            PROC_PROF.VersionUnknown = 0;
            PROC_PROF.FirmwareSent = 0;
            PROC_PROF.CurrentVersion = 0;
            PROC_PROF.UpgradeFirmwareVersion = "080902_REL9PB";
            operator_.boxes.clear();
            FixedAnswerServer server({header + c.page}, true);
            ASSERT_TRUE(server.bound());
            SetParts(PROC_PROF.DEVICEIPOctets, {"127", "0", "0", "3"});
            PROC_PROF.Run_State = run_state::GetMAC;
            ClearTrace();
            ConnectWeb();
            ASSERT_TRUE(apptest::WaitFor([&] { return Traced("EnableUI in 2"); }));
            EXPECT_TRUE(Traced("No firmware version on the status page"));
            EXPECT_TRUE(Traced("CannotGetCurrentVersion"));
            EXPECT_EQ(PROC_PROF.VersionUnknown, 1u);
            ASSERT_EQ(operator_.boxes.size(), 1u);
            EXPECT_EQ(operator_.boxes[0].text, kQuestion);
            EXPECT_EQ(operator_.boxes[0].caption, "Warning");
            // Declined: the run ends without an upgrade path.
            EXPECT_FALSE(Traced("UpgradeProcess = 230"));
            EXPECT_NE(plat::GetText(PROC_PROF.hStatusBox, 1000)
                          .find("Can not get current firmware version !"),
                      std::string::npos);
        }
    });
}

}  // namespace
