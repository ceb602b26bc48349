// Status page answers that the simulated device never gives, from a small server on a loopback
// address of the test's namespace that answers the one request with a fixed text: the order of
// the missing-page and refused-login tests, a customer version ahead of the version, and a
// notice still queued for the closed connection. Read in the interlude's state, whose course
// after a reading is short: the web side hands over to a new FTP control connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "ftp/ftp.h"
#include "resources/dialogs.h"
#include "tests/integration/web/web_fixture.h"

namespace {

using webtest::WebTest;

constexpr const char* kAnswerAddress = "127.0.0.3";

// Accepts one connection on port 80, reads the request, writes `answer` and keeps the
// connection until the tool closes it.
class FixedAnswerServer {
  public:
    explicit FixedAnswerServer(std::string answer) : answer_(std::move(answer)) {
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
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    bool bound() const { return bound_; }
    bool answered() const { return answered_.load(); }

  private:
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
        ::send(c, answer_.data(), answer_.size(), MSG_NOSIGNAL);
        answered_ = true;
        while (::recv(c, chunk, sizeof chunk, 0) > 0) {
        }
        ::close(c);
    }

    std::string answer_;
    int listener_ = -1;
    bool bound_ = false;
    std::atomic<bool> answered_{false};
    std::thread thread_;
};

// The operator of the other web tests, who also closes a login prompt at once (no answer here
// should open one), so that a wrong turn ends the case instead of waiting for a password.
class PromptClosingOperator : public plat::posix::Agent {
  public:
    explicit PromptClosingOperator(apptest::DialogOperator& inner) : inner_(inner) {}
    bool promptSeen = false;

    void BoxOpened(plat::posix::MessageBoxInfo& box) override { inner_.BoxOpened(box); }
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
        ASSERT_TRUE(server.bound());
        SetParts(PROC_PROF.DEVICEIPOctets, {"127", "0", "0", "3"});
        PROC_PROF.Run_State = run_state::PutUpdateHtm_2;
        ClearTrace();
        ConnectWeb();
        readSocket_ = PROC_PROF.WebConnSocket;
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

}  // namespace
