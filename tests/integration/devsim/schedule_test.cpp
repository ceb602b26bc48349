// SPDX-License-Identifier: Apache-2.0
// Faults from the schedule act where their lines say: by kind and count, after a reboot, and on
// the reboot itself.

#include <gtest/gtest.h>

#include "devsim/fwimage.h"
#include "devsim/journal.h"
#include "tests/support/device_fixture.h"
#include "tests/support/ftp_client.h"
#include "tests/support/process.h"

namespace {

using namespace testsupport;

// Has to match the "8,62" that Store sends.
constexpr std::uint16_t kDataPort = 2110;  // 8 * 256 + 62

// Gives the tests a device with a parsed schedule and the client steps they repeat. Store can be
// called several times on one logged-in connection, which is how the tests reach the second or
// third event of a kind.
class Schedule : public DeviceTest {
  protected:
    devsim::DeviceSim& StartWith(const std::string& schedule) {
        auto config = BaseConfig();
        std::string error;
        // ParseSchedule fills the configuration before the device starts. This is an EXPECT
        // because an ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(devsim::ParseSchedule(schedule, config.schedule, error)) << error;
        return StartDevice(config);
    }
    // A failed ASSERT leaves only this function; the calling test goes on with its next line.
    static void LogIn(ControlConnection& c) {
        ASSERT_TRUE(c.Read().starts_with("220"));
        ASSERT_TRUE(c.Command("USER admin\r\n").starts_with("331"));
        ASSERT_TRUE(c.Command("PASS tulipcat\r\n").starts_with("230"));
        ASSERT_TRUE(c.Command("TYPE I\r\n").starts_with("200"));
    }
    // PORT and STOR; the reply to STOR, and for a 150 the data sent and the final reply.
    static std::string Store(ControlConnection& c, const std::string& name,
                             const std::string& bytes) {
        // Each call has its own listener, set up before STOR so that the device finds it when it
        // connects.
        DataListener listener(kDeviceAddress, kDataPort);
        EXPECT_EQ(c.Command("PORT 127,0,0,1,8,62\r\n"), "200 Port set okay\r\n");
        std::string replies = c.Command("STOR " + name + "\r\n");
        // After a refusal no data connection follows, so waiting in Accept would be in vain.
        if (!replies.starts_with("150"))
            return replies;
        const int data = listener.Accept();
        EXPECT_GE(data, 0);
        SendFileAndClose(data, bytes);
        // Both replies come back as one string, so a test can compare the whole course of a store
        // at once.
        return replies + c.Read();
    }
    std::string StatusLine() {
        const auto r = Curl({"--include", "--user", "admin:tulipcat", Url("/doc/home.htm")});
        // The status line without its line end. If there is none, the whole output is returned and
        // the comparison shows it.
        return r.out.substr(0, r.out.find("\r\n"));
    }
    // The argument is the total number of boots the journal must hold, not how many more to wait
    // for: the second reboot of a test passes 2.
    void RebootAndWait(int boots) {
        device().Reboot("test");
        ASSERT_TRUE(journal().WaitFor("boot", kWait, static_cast<std::size_t>(boots)));
    }
};

TEST_F(Schedule, TheSecondStorGetsTheGivenReplyAndTheOthersStore) {
    // Counts STOR commands and acts on the second alone, not from the second on. {arg} stands for
    // the command's argument, so the client reads "452 b.bin: ...".
    StartWith("STOR:2 reply 452 {arg}: Insufficient storage space.\n");
    ControlConnection c(kDeviceAddress, 21);
    LogIn(c);
    EXPECT_EQ(Store(c, "a.bin", "first"),
              "150 Opening BINARY mode data connection\r\n226 Transfer complete\r\n");
    EXPECT_EQ(Store(c, "b.bin", "second"), "452 b.bin: Insufficient storage space.\r\n");
    EXPECT_EQ(Store(c, "c.bin", "third"),
              "150 Opening BINARY mode data connection\r\n226 Transfer complete\r\n");
    EXPECT_TRUE(std::filesystem::exists(FlashPath("a.bin")));
    EXPECT_FALSE(std::filesystem::exists(FlashPath("b.bin")));
    EXPECT_TRUE(std::filesystem::exists(FlashPath("c.bin")));
    const auto hits = journal().Entries("fault");
    ASSERT_EQ(hits.size(), 1u);
    // The entry gives the line of the schedule that acted and the count at which it did.
    EXPECT_EQ(hits[0]["line"], 1);
    EXPECT_EQ(hits[0]["nth"], 2);
}

TEST_F(Schedule, RepliesComeLateAndSplitAndTheSecondGreetingIsReset) {
    StartWith("USER:1 delay 300\nPASS:1 split 4\ngreeting:2 reset\n");
    {
        // A split reply comes in two reads; each is read to its line end.
        ControlConnection c(kDeviceAddress, 21);
        auto reply = [&c] {
            std::string text = c.Read();
            // Reads on until the text ends in a line end. An empty read or ten further ones end
            // the loop, so a broken reply fails the comparison instead of hanging the test. With
            // "split 4" the first piece is "230 " and the rest follows.
            for (int reads = 0; reads < 10 && !text.empty() && !text.ends_with("\r\n"); ++reads)
                text += c.Read();
            return text;
        };
        EXPECT_TRUE(reply().starts_with("220"));
        // Send is used because Command would do a read of its own; the lambda has to collect the
        // pieces.
        c.Send("USER admin\r\n");
        EXPECT_EQ(reply(), "331 Password required for admin.\r\n");
        c.Send("PASS tulipcat\r\n");
        EXPECT_EQ(reply(), "230 User logged in, proceed.\r\n");
    }
    // Three replies are expected: the greeting at index 0, then those to USER and PASS. The
    // indexes below depend on this order.
    ASSERT_TRUE(journal().WaitFor("ftp_reply", kWait, 3));
    const auto commands = journal().Entries("ftp_command");
    const auto replies = journal().Entries("ftp_reply");
    ASSERT_GE(commands.size(), 2u);
    ASSERT_GE(replies.size(), 3u);
    // The USER reply came at least the delay after the command.
    EXPECT_GE(replies[1]["ms"].get<long>() - commands[0]["ms"].get<long>(), 300);
    EXPECT_EQ(replies[2]["split_at"], 4);
    EXPECT_FALSE(replies[1].contains("split_at"));

    // The count of greetings runs across connections, so this second one is reset before a
    // greeting arrives.
    ControlConnection second(kDeviceAddress, 21);
    EXPECT_EQ(second.Read(), "");
    // One entry for each of the three lines of the schedule.
    ASSERT_TRUE(journal().WaitFor("fault", kWait, 3));
}

TEST_F(Schedule, TheFirstStatusPageAfterTheRebootAnswersAsGivenAndTheRebootKeepsTheOldVersion) {
    // The "@1" limits the first line to the time after the first reboot, and the count before it
    // starts anew there. "takes 0.2" is in seconds and shows up below as 200 ms, against the 1000
    // ms of the reboot without it.
    StartWith(
        "/doc/home.htm:1@1 reply 500 Internal Server Error\n"
        "reboot:1 old\n"
        "reboot:2 takes 0.2\n");
    const std::string image = [] {
        const std::vector<std::uint8_t> payload(3000, 7);
        const auto bytes = fwimage::BuildImage("USB_080902_REL9PB", payload);
        return std::string(bytes.begin(), bytes.end());
    }();
    {
        // The session ends with this block, before the device reboots.
        ControlConnection c(kDeviceAddress, 21);
        LogIn(c);
        ASSERT_TRUE(Store(c, "vxWorks.z", image).ends_with("226 Transfer complete\r\n"));
    }
    // This is the first page since the start, but no reboot has happened yet, so the fault does
    // not act.
    EXPECT_EQ(StatusLine(), "HTTP/1.1 200 OK");
    RebootAndWait(1);
    // Back with the version it had, whatever was stored.
    EXPECT_EQ(device().State().firmwareVersion, "USB_080902_REL9");
    // The first page of the new run gets the fault; the second is normal again.
    EXPECT_EQ(StatusLine(), "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(StatusLine(), "HTTP/1.1 200 OK");

    RebootAndWait(2);
    const auto reboots = journal().Entries("reboot");
    ASSERT_EQ(reboots.size(), 2u);
    EXPECT_EQ(reboots[0]["reboot_ms"], 1000);
    EXPECT_EQ(reboots[1]["reboot_ms"], 200);
    // The count after the second reboot starts again: its first page is not the one named.
    EXPECT_EQ(StatusLine(), "HTTP/1.1 200 OK");
}

TEST_F(Schedule, AStoreWhoseDataIsCutOrResetIsNotKept) {
    // The first data connection is cut after 1000 of the 5000 bytes and the second is reset. The
    // client gets the same 426 for both.
    StartWith("data:1 cut 1000\ndata:2 reset\n");
    ControlConnection c(kDeviceAddress, 21);
    LogIn(c);
    const std::string bytes(5000, 'x');
    EXPECT_EQ(Store(c, "a.bin", bytes),
              "150 Opening BINARY mode data connection\r\n"
              "426 Connection closed; transfer aborted.\r\n");
    EXPECT_EQ(Store(c, "b.bin", bytes),
              "150 Opening BINARY mode data connection\r\n"
              "426 Connection closed; transfer aborted.\r\n");
    // The control connection survives both failures, and the third store succeeds on it.
    EXPECT_EQ(Store(c, "c.bin", bytes),
              "150 Opening BINARY mode data connection\r\n226 Transfer complete\r\n");
    const auto dropped = journal().Entries("data_dropped");
    // A cut and a reset leave the same kind of entry; the byte count is checked for the cut alone.
    ASSERT_EQ(dropped.size(), 2u);
    EXPECT_EQ(dropped[0]["bytes"], 1000);
    EXPECT_FALSE(std::filesystem::exists(FlashPath("a.bin")));
    EXPECT_FALSE(std::filesystem::exists(FlashPath("b.bin")));
    EXPECT_TRUE(std::filesystem::exists(FlashPath("c.bin")));
}

// The device's own modes on the control connection: a reply without its line end and a close, a
// "226" that no data connection comes with, and floods that go on until the client closes.
TEST_F(Schedule, TheControlConnectionModesWriteWhatTheySay) {
    StartWith("QUIT:1 no-line-end\nSTOR:1 no-data\nSTOR:2 flood x\ndata:1 flood\n");
    {
        ControlConnection c(kDeviceAddress, 21);
        LogIn(c);
        DataListener listener(kDeviceAddress, kDataPort);
        ASSERT_EQ(c.Command("PORT 127,0,0,1,8,62\r\n"), "200 Port set okay\r\n");
        c.Send("STOR a.bin\r\n");
        std::string replies;
        while (replies.size() < 66 && !replies.ends_with("226 Transfer complete\r\n")) {
            const std::string part = c.Read();
            ASSERT_FALSE(part.empty()) << replies;
            replies += part;
        }
        EXPECT_EQ(replies, "150 Opening BINARY mode data connection\r\n226 Transfer complete\r\n");
        EXPECT_TRUE(journal().Entries("data_connection").empty());
        EXPECT_FALSE(std::filesystem::exists(FlashPath("a.bin")));

        // The second STOR: its "150", then lines without end, and still no data connection.
        EXPECT_EQ(c.Command("PORT 127,0,0,1,8,62\r\n"), "200 Port set okay\r\n");
        c.Send("STOR b.bin\r\n");
        std::string flood;
        while (flood.size() < 200000) {
            const std::string part = c.Read();
            ASSERT_FALSE(part.empty());
            flood += part;
        }
        ASSERT_TRUE(flood.starts_with("150 Opening BINARY mode data connection\r\nx\r\nx\r\n"));
        EXPECT_EQ(flood.find_first_not_of("x\r\n", 41), std::string::npos);
        EXPECT_TRUE(journal().Entries("data_connection").empty());
    }
    ASSERT_TRUE(journal().WaitFor("ftp_flood", kWait));
    {
        // The third STOR's data connection: bytes with no line end at all while it stays unread.
        ControlConnection c(kDeviceAddress, 21);
        LogIn(c);
        DataListener listener(kDeviceAddress, kDataPort);
        ASSERT_EQ(c.Command("PORT 127,0,0,1,8,62\r\n"), "200 Port set okay\r\n");
        c.Send("STOR c.bin\r\n");
        const int data = listener.Accept();
        ASSERT_GE(data, 0);
        std::string flood;
        while (flood.size() < 200000) {
            const std::string part = c.Read();
            ASSERT_FALSE(part.empty());
            flood += part;
        }
        ASSERT_TRUE(flood.starts_with("150 Opening BINARY mode data connection\r\n..."));
        EXPECT_EQ(flood.find_first_not_of('.', 41), std::string::npos);
        close(data);
    }
    ASSERT_TRUE(journal().WaitFor("ftp_flood", kWait, 2));
    EXPECT_FALSE(std::filesystem::exists(FlashPath("c.bin")));
    {
        ControlConnection c(kDeviceAddress, 21);
        LogIn(c);
        c.Send("QUIT\r\n");
        EXPECT_EQ(ReadAll(c.fd()), "221 Bye");  // and the close
    }
}

}  // namespace

// The web answer's own faults: a length that overstates the answer on a connection the device
// keeps open, an answer that trickles out in small pieces, and one that floods without end.
TEST_F(Schedule, WebAnswersOverstateTrickleAndFlood) {
    StartWith(
        "/doc/home.htm:1 overstate 500\n"
        "/doc/home.htm:2 trickle 300 20\n"
        "/doc/home.htm:3 flood\n");
    const std::string request =
        "GET /doc/home.htm HTTP/1.1\r\nAuthorization: Basic YWRtaW46dHVsaXBjYXQ=\r\n\r\n";
    struct Got {
        std::string bytes;
        bool closed = false;
    };
    // Reads until the device closes, `limit` bytes have come, or nothing comes for `quietMs`.
    const auto ask = [&](std::size_t limit, int quietMs) {
        Got got;
        const int fd = ConnectTcp(kDeviceAddress, 80);
        EXPECT_GE(fd, 0);
        EXPECT_TRUE(SendText(fd, request));
        char buf[4096];
        while (got.bytes.size() < limit) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, quietMs) <= 0)
                break;
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                got.closed = true;
                break;
            }
            got.bytes.append(buf, static_cast<std::size_t>(n));
        }
        close(fd);
        return got;
    };
    const auto announced = [](const std::string& answer) -> long {
        const std::size_t at = answer.find("Content-Length: ");
        return at == std::string::npos ? -1 : std::stol(answer.substr(at + 16));
    };
    const auto body = [](const std::string& answer) {
        const std::size_t at = answer.find("\r\n\r\n");
        return at == std::string::npos ? std::string() : answer.substr(at + 4);
    };

    const Got overstated = ask(1 << 20, 1500);
    EXPECT_FALSE(overstated.closed);
    EXPECT_NE(overstated.bytes.find("st_sw_ver = "), std::string::npos);
    EXPECT_EQ(announced(overstated.bytes), static_cast<long>(body(overstated.bytes).size()) + 500);

    const Got trickled = ask(1 << 20, 5000);
    EXPECT_TRUE(trickled.closed);
    EXPECT_EQ(announced(trickled.bytes), static_cast<long>(body(trickled.bytes).size()));
    ASSERT_TRUE(journal().WaitFor("http_request", kWait, 2));
    const auto second = journal().Entries("http_request")[1];
    EXPECT_EQ(second["fault"], "trickle");
    EXPECT_EQ(second["pieces"].get<std::size_t>(), (trickled.bytes.size() + 299) / 300);

    const Got flooded = ask(200000, 5000);
    EXPECT_FALSE(flooded.closed);
    EXPECT_GE(flooded.bytes.size(), 200000u);
    EXPECT_EQ(announced(flooded.bytes), -1);
    EXPECT_EQ(flooded.bytes.find("st_lan_mac"), std::string::npos);
    EXPECT_EQ(flooded.bytes.find("MacAddress_Value"), std::string::npos);
    // The flood ends with the reader's close.
    ASSERT_TRUE(journal().WaitFor("http_request", kWait, 3));
    const auto third = journal().Entries("http_request")[2];
    EXPECT_EQ(third["fault"], "flood");
    EXPECT_GE(third["flood_bytes"].get<std::size_t>(), 190000u);
}
