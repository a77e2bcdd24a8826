// The delivery of Influx records: the backlog's bounds and times, the masked URL, the reply body,
// and the poster thread against a local server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "base/log.h"
#include "base/paths.h"
#include "base/url_text.h"
#include "config/daemon_config.h"
#include "report/influx_backlog.h"
#include "report/influx_post.h"
#include "report/influx_poster.h"
#include "status/status_table.h"
#include "tests/support/http_test_server.h"
#include "tests/support/table_access.h"
#include "tests/support/test_files.h"

namespace {

constexpr int64_t kT = 1750000000;  // a time after the clock-set floor

void Set(char (&field)[128], const std::string& text) {
  snprintf(field, sizeof field, "%s", text.c_str());
}

TEST(RecordTimestampTest, ClockNotSetAtBuildOrAtSend) {
  struct {
    int64_t built;
    int32_t built_tick;
    int64_t now;
    int32_t now_tick;
    int64_t expected;
  } cases[] = {
      {kT, 0, kT + 500, 999000, kT},              // built with the clock set: its own time
      {1000, 5000, kT, 65000, kT - 60},           // built at 1970: re-stamped by its age
      {1000, -2000, kT, 3000, kT - 5},            // the tick wrapped in between
      {1000, 5000, 1100, 65000, 0},               // clock still not set: the server's time
      {1000, 9000, kT, 5000, kT},                 // a tick from the future counts as no age
      {kClockSetFloor - 1, 0, kT, 1000, kT - 1},  // just below the floor
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, RecordTimestamp(c.built, c.built_tick, c.now, c.now_tick)) << c.built;
  }
}

std::string Formatted(const InfluxBacklog& backlog, size_t size = 4096, size_t most = 100) {
  std::string out(size, '\0');
  size_t records = 0;
  uint32_t last = 0;
  out.resize(backlog.Format(&out[0], size, most, kT, 0, &records, &last));
  return out;
}

TEST(InfluxBacklogTest, BoundsDropTheOldestFirst) {
  InfluxBacklog by_count;
  ASSERT_TRUE(by_count.Reserve(3, 1000));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(0, by_count.Add("m v=1i\n", 7, kT + i, 0));
  EXPECT_EQ(1, by_count.Add("m v=2i\n", 7, kT + 3, 0));
  EXPECT_EQ("m v=1i 1750000001\nm v=1i 1750000002\nm v=2i 1750000003\n", Formatted(by_count));

  InfluxBacklog by_bytes;  // 20 bytes: two records of 8 fit, a third makes room
  ASSERT_TRUE(by_bytes.Reserve(10, 20));
  EXPECT_EQ(0, by_bytes.Add("a v=1i", 6, kT, 0));
  EXPECT_EQ(0, by_bytes.Add("b v=1i12", 8, kT, 0));
  EXPECT_EQ(0, by_bytes.Add("c v=1i", 6, kT, 0));  // exactly full
  EXPECT_EQ(20u, by_bytes.Bytes());
  EXPECT_EQ(2, by_bytes.Add("d v=1i12", 8, kT, 0));
  EXPECT_EQ("c v=1i 1750000000\nd v=1i12 1750000000\n", Formatted(by_bytes));
  EXPECT_EQ(-1, by_bytes.Add(std::string(21, 'x').c_str(), 21, kT, 0));
  EXPECT_EQ(2u, by_bytes.Count());
}

TEST(InfluxBacklogTest, BatchesStopAtTheSizeAndRemovalFollowsSequence) {
  InfluxBacklog backlog;
  ASSERT_TRUE(backlog.Reserve(10, 1000));
  for (const char* r : {"a v=1i", "b v=2i", "c v=3i"}) backlog.Add(r, 6, kT, 0);
  // Each line takes 18 bytes: 37 bytes hold two with the terminator, 36 only one.
  EXPECT_EQ(2u * 18, Formatted(backlog, 37).size());
  EXPECT_EQ(18u, Formatted(backlog, 36).size());
  EXPECT_EQ("a v=1i 1750000000\n", Formatted(backlog, 4096, 1));
  size_t records = 0;
  uint32_t last = 0;
  char out[64];
  backlog.Format(out, sizeof out, 2, kT, 0, &records, &last);
  // The oldest was dropped for room while the batch was out: only the rest of the batch goes.
  backlog.RemoveThrough(backlog.At(0).seq);
  EXPECT_EQ(1u, backlog.RemoveThrough(last));
  EXPECT_EQ("c v=3i 1750000000\n", Formatted(backlog));
}

TEST(InfluxBacklogTest, SavedTextIsTakenUpWithItsTimes) {
  InfluxBacklog backlog;
  ASSERT_TRUE(backlog.Reserve(10, 1000));
  const std::string saved =
      "m,t=a v=1i 1750000100\n"
      "m,t=a s=\"x 12\" 999\n"   // a time before the floor is not kept
      "m,t=a v=3i\n"             // no time: taken as built when read
      "\n# a comment\n";
  EXPECT_EQ(0u, backlog.Load(saved.data(), saved.size(), kT + 900, 0).beyondBounds);
  EXPECT_EQ("m,t=a v=1i 1750000100\nm,t=a s=\"x 12\" 1750000900\nm,t=a v=3i 1750000900\n",
            Formatted(backlog));
}

TEST(MaskUrlPasswordTest, OnlyThePasswordOfTheUserInformation) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://user:pw@host:8086/x", "https://user:********@host:8086/x"},
      {"https://user:p@w@host/", "https://user:********@host/"},
      {"http://host:8086/write?x=a:b@c", "http://host:8086/write?x=a:b@c"},
      {"https://user@host/", "https://user@host/"},
      {"user:pw@host", "user:pw@host"},
      {"", ""},
  };
  for (const auto& [url, shown] : cases) {
    char out[128];
    EXPECT_EQ(1, MaskUrlPassword(url, out, sizeof out));
    EXPECT_STREQ(shown, out);
  }
  char small[12];
  EXPECT_EQ(0, MaskUrlPassword("https://u:p@h/", small, sizeof small));
}

// Posts to a local server with the daemon's paths under a temporary root.
class DeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("MODEM_STATUS_ROOT", root_.path().c_str(), 1);
    ReloadPathRoot();
    MakeDirs(root_ / "tmp/corvane");
    ResetLogRepeat();
    Set(config_.database, "db");
    Set(config_.userId, "u");
    Set(config_.password, "secret-pw");
  }
  void TearDown() override {
    unsetenv("MODEM_STATUS_ROOT");
    ReloadPathRoot();
  }
  std::string Backlog() const { return ReadFile(root_ / "tmp/corvane/influx_backlog.lp"); }
  static bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
    for (int i = 0; i < ms / 20 && !done(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
  }

  TempDir root_;
  DaemonConfig config_{};
  StatusTable table_;
  bool debug_ = false;
};

// An endless reply and one that tries to forge lines: the error line keeps 256 bytes, escaped.
TEST_F(DeliveryTest, ReplyBodyIsBoundedAndCleaned) {
  HttpTestServer server(400);
  Set(config_.influxUrl, server.BaseUrl());
  InfluxRequest request;
  ASSERT_EQ(1, BuildInfluxRequest(config_, &request));
  const struct {
    std::string body;
    bool endless;
  } cases[] = {{std::string(4096, 'A'), true},
               {"{\"error\":\"bad\"}\nStatusGather: forged\r\x1b[2J" + std::string(300, 'B'), false}};
  for (const auto& c : cases) {
    server.SetReply(400, c.body, c.endless);
    ResetLogRepeat();
    PostResult result;
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    PostInflux(request, "m v=1i\n", 7, PostOptions{}, &result);
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_EQ(PostOutcome::kRefused, result.outcome);
    EXPECT_EQ(400, result.httpCode);
    EXPECT_EQ(kReplyKeep, result.replyLength);
    EXPECT_EQ(0, memcmp(c.body.data(), result.reply, kReplyKeep));
    const size_t at = err.find("Influx error: ");
    ASSERT_NE(std::string::npos, at) << err;
    const std::string line = err.substr(at, err.find('\n', at) - at);
    EXPECT_LT(line.size(), 120u + 4 * kReplyKeep);
    EXPECT_EQ(std::string::npos, line.find_first_of("\r\x1b")) << line;
    EXPECT_EQ(std::string::npos, err.find("\nStatusGather: forged")) << err;
    EXPECT_EQ(std::string::npos, err.find(std::string(257, 'A')));
  }
}

TEST_F(DeliveryTest, OutcomeByReply) {
  HttpTestServer server(204);
  Set(config_.influxUrl, server.BaseUrl());
  InfluxRequest request;
  ASSERT_EQ(1, BuildInfluxRequest(config_, &request));
  const std::pair<int, PostOutcome> cases[] = {
      {204, PostOutcome::kSent},  {500, PostOutcome::kRetry},   {503, PostOutcome::kRetry},
      {429, PostOutcome::kRetry}, {408, PostOutcome::kRetry},   {400, PostOutcome::kRefused},
      {401, PostOutcome::kRetry},   {403, PostOutcome::kRetry},   {404, PostOutcome::kRetry},
      {413, PostOutcome::kRefused}, {422, PostOutcome::kRefused}};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (const auto& [status, outcome] : cases) {
    server.SetReply(status);
    PostResult result;
    PostInflux(request, "m v=1i\n", 7, PostOptions{}, &result);
    EXPECT_EQ(outcome, result.outcome) << status;
  }
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
}

// A server error keeps the records in the backlog file; once the server takes them again they go
// oldest first in one request, each with the time it was built.
TEST_F(DeliveryTest, KeptRecordsGoFirstWithTheirTimesOnceAPostSucceeds) {
  HttpTestServer server(500);
  Set(config_.influxUrl, server.BaseUrl());
  InfluxPoster poster;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(poster.Start(config_, table_, debug_, nullptr,
                           (root_ / "tmp/corvane/influx_backlog.lp").c_str()));
  poster.Submit("m v=1i\n", 7, kT, 0);
  ASSERT_TRUE(WaitFor([&] { return Backlog() == "m v=1i 1750000000\n"; })) << Backlog();
  poster.Submit("m v=2i\n", 7, kT + 60, 0);
  ASSERT_TRUE(WaitFor([&] { return server.Requests().size() == 2; }));
  ASSERT_TRUE(WaitFor([&] { return Backlog() == "m v=1i 1750000000\nm v=2i 1750000060\n"; }));
  EXPECT_NE(std::string::npos,
            ReadFile(root_ / "tmp/corvane/post_state.json").find("\"state\": \"Failure\""));
  server.SetReply(204);
  poster.Submit("m v=3i\n", 7, kT + 120, 0);
  ASSERT_TRUE(WaitFor([&] { return poster.Waiting() == 0 && Backlog().empty(); }));
  poster.Stop();
  const std::string out = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  auto requests = server.Requests();
  ASSERT_EQ(3u, requests.size());
  EXPECT_EQ("/write?db=db&u=u&p=secret-pw&precision=s", requests[2].target);
  EXPECT_EQ("m v=1i 1750000000\nm v=2i 1750000060\nm v=3i 1750000120\n", requests[2].body);
  EXPECT_NE(std::string::npos, out.find("Influx records waiting: 2\n")) << out;
  EXPECT_NE(std::string::npos, out.find("Influx records waiting: 0\n")) << out;
  const std::string state = ReadFile(root_ / "tmp/corvane/post_state.json");
  EXPECT_NE(std::string::npos, state.find("\"state\": \"Success\"")) << state;
  EXPECT_NE(std::string::npos, state.find("\"waiting\": 0")) << state;
}

// A full backlog says how many it dropped; a stop ends a post to a silent server at once and
// leaves the records in the file for the next start.
TEST_F(DeliveryTest, FullBacklogAndStopDuringAPost) {
  HttpTestServer silent(0);
  Set(config_.influxUrl, silent.BaseUrl());
  config_.backlogRecords = 2;
  InfluxPoster poster;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(poster.Start(config_, table_, debug_, nullptr,
                           (root_ / "tmp/corvane/influx_backlog.lp").c_str()));
  for (int i = 0; i < 3; ++i) poster.Submit("m v=1i\n", 7, kT + i, 0);
  ASSERT_TRUE(WaitFor([&] { return silent.Connections() > 0; }));
  const auto start = std::chrono::steady_clock::now();
  poster.Stop();
  const auto took = std::chrono::steady_clock::now() - start;
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_LT(took, std::chrono::milliseconds(1500));
  EXPECT_NE(std::string::npos, err.find("Influx backlog full: dropped the 1 oldest records"))
      << err;
  EXPECT_EQ("m v=1i 1750000001\nm v=1i 1750000002\n", Backlog());
}

}  // namespace
