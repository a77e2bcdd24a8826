// The configuration record: defaults, bounds and the lines said for values out of range; the
// order of the lookups; the network options of a cycle.
#include "config/daemon_config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "config/network_options.h"
#include "config/uci_source.h"
#include "tests/support/test_files.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

class DaemonConfigTest : public ::testing::Test {
 protected:
  // Reads the record from a zel package holding `options` in its status_gather section.
  DaemonConfig Read(const std::string& options) {
    WriteFile(dir_ / "zel", "config status_gather 'status_gather'\n" + options);
    UciSource uci(dir_.path().c_str());
    CaptureStdout();
    DaemonConfig config = ReadDaemonConfig(uci);
    printed_ = GetCapturedStdout();
    return config;
  }

  TempDir dir_;
  std::string printed_;
};

TEST_F(DaemonConfigTest, DefaultsAndBounds) {
  struct Case {
    const char* zel;
    int64_t period, poll, records, kb, batch;
    InfluxCompress compress;
    ModemAccess access;
    const char* said;  // the one line for a value out of range, or ""
  };
  constexpr InfluxCompress kGzip = InfluxCompress::kGzip;
  constexpr ModemAccess kMmcli = ModemAccess::kMmcli;
  const Case cases[] = {
      {"", 60, 15, 500, 1024, 1, kGzip, kMmcli, ""},
      {"\toption period '30'\n", 30, 15, 500, 1024, 1, kGzip, kMmcli, ""},  // poll stays 15
      {"\toption poll '5'\n", 60, 5, 500, 1024, 1, kGzip, kMmcli, ""},
      {"\toption period '-1'\n\toption poll '0'\n", -1, 15, 500, 1024, 1, kGzip, kMmcli, ""},
      // Numbers are read through a 10-byte buffer.
      {"\toption period '123456789012'\n", 123456789, 15, 500, 1024, 1, kGzip, kMmcli, ""},
      {"\toption period 'soon'\n", 60, 15, 500, 1024, 1, kGzip, kMmcli, ""},
      {"\toption backlog_records '2'\n\toption backlog_kb '64'\n", 60, 15, 2, 64, 1, kGzip,
       kMmcli, ""},
      {"\toption backlog_records '100001'\n\toption backlog_kb '65537'\n", 60, 15, 100000, 65536,
       1, kGzip, kMmcli, ""},
      {"\toption backlog_records '-4'\n\toption backlog_kb '0'\n", 60, 15, 500, 1024, 1, kGzip,
       kMmcli, ""},
      {"\toption influx_compress 'none'\n\toption influx_batch '10'\n", 60, 15, 500, 1024, 10,
       InfluxCompress::kNone, kMmcli, ""},
      {"\toption influx_compress 'gzip'\n\toption influx_batch '60'\n", 60, 15, 500, 1024, 60,
       kGzip, kMmcli, ""},
      {"\toption influx_compress 'zstd'\n", 60, 15, 500, 1024, 1, kGzip, kMmcli,
       "influx_compress 'zstd' is not 'gzip' or 'none': using gzip\n"},
      {"\toption influx_batch '61'\n", 60, 15, 500, 1024, 60, kGzip, kMmcli,
       "influx_batch 61 is more than 60: using 60\n"},
      {"\toption influx_batch '-3'\n", 60, 15, 500, 1024, 1, kGzip, kMmcli, ""},
      {"\toption modem_access 'dbus'\n", 60, 15, 500, 1024, 1, kGzip, ModemAccess::kDbus, ""},
      {"\toption modem_access 'mmcli'\n", 60, 15, 500, 1024, 1, kGzip, kMmcli, ""},
      {"\toption modem_access 'DBus'\n", 60, 15, 500, 1024, 1, kGzip, kMmcli,
       "modem_access 'DBus' is not 'mmcli' or 'dbus': using mmcli\n"},
  };
  for (const Case& c : cases) {
    const DaemonConfig config = Read(c.zel);
    EXPECT_EQ(c.period, config.period) << c.zel;
    EXPECT_EQ(c.poll, config.poll) << c.zel;
    EXPECT_EQ(c.records, config.backlogRecords) << c.zel;
    EXPECT_EQ(c.kb, config.backlogKb) << c.zel;
    EXPECT_EQ(c.batch, config.influxBatch) << c.zel;
    EXPECT_EQ(c.compress, config.influxCompress) << c.zel;
    EXPECT_EQ(c.access, config.modemAccess) << c.zel;
    const size_t said = printed_.find("using ");
    EXPECT_EQ(c.said[0] != '\0', said != std::string::npos) << c.zel << printed_;
    if (c.said[0] != '\0') {
      EXPECT_NE(std::string::npos, printed_.find(c.said)) << printed_;
    }
  }
}

TEST_F(DaemonConfigTest, QmiAccessNamesTheWayOrFallsBackToQmicli) {
  const struct {
    const char* zel;
    QmiAccess access;
    const char* said;  // the line for a value that names no way, or ""
  } cases[] = {
      {"", QmiAccess::kQmicli, ""},
      {"\toption qmi_access 'qmicli'\n", QmiAccess::kQmicli, ""},
      {"\toption qmi_access 'libqmi'\n", QmiAccess::kLibqmi, ""},
      {"\toption qmi_access 'LibQMI'\n", QmiAccess::kQmicli,
       "qmi_access 'LibQMI' is not 'qmicli' or 'libqmi': using qmicli\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.access, Read(c.zel).qmiAccess) << c.zel;
    if (c.said[0] != '\0') {
      EXPECT_NE(std::string::npos, printed_.find(c.said)) << printed_;
    } else {
      EXPECT_EQ(std::string::npos, printed_.find("qmi_access '")) << printed_;
    }
  }
}

// A record made without options is the one read from an empty configuration: code that builds
// its own record (tests, benchmarks) gets the daemon's defaults.
TEST_F(DaemonConfigTest, ValueInitialisedRecordIsTheEmptyConfiguration) {
  const DaemonConfig read = Read("");
  const DaemonConfig made{};
  EXPECT_EQ(made.period, read.period);
  EXPECT_EQ(made.poll, read.poll);
  EXPECT_EQ(made.backlogRecords, read.backlogRecords);
  EXPECT_EQ(made.backlogKb, read.backlogKb);
  EXPECT_EQ(made.influxBatch, read.influxBatch);
  EXPECT_EQ(made.influxCompress, read.influxCompress);
  EXPECT_EQ(made.modemAccess, read.modemAccess);
  EXPECT_EQ(made.qmiAccess, read.qmiAccess);
  EXPECT_STREQ("", read.influxUrl);
  EXPECT_STREQ("", read.gpsdTid);
}

TEST_F(DaemonConfigTest, EveryOptionIsLookedUpOnceInOrderWithSecretsMasked) {
  WriteFile(dir_ / "zel_gpsd", "config gpsd\n\toption tid 'T-17'\n");  // anonymous: fallback
  const std::string long_text(140, 'u');
  const DaemonConfig config = Read(
      "\toption influx_url 'https://writer:pw@db.example'\n"
      "\toption influx_token 'tok'\n\toption password 'hunter2'\n"
      "\toption sub_account 'sub'\n\toption instance '" + long_text + "'\n"
      "\toption influx_ca_file '/etc/ssl/ca.pem'\n");
  EXPECT_STREQ("https://writer:pw@db.example", config.influxUrl);
  EXPECT_STREQ("tok", config.influxToken);
  EXPECT_STREQ("hunter2", config.password);
  EXPECT_STREQ("sub", config.subAccount);
  EXPECT_EQ(std::string(127, 'u'), config.instance);  // cut to its field
  EXPECT_STREQ("/etc/ssl/ca.pem", config.influxCaFile);
  EXPECT_STREQ("T-17", config.gpsdTid);
  const std::string sg = "Lookup for name: 'zel.status_gather.";
  const std::string expected =
      sg + "influx_url' = 'https://writer:********@db.example'\n" + sg +
      "influx_token' = '********'\n" + sg + "influx_org' failed\n" + sg +
      "influx_bucket' failed\n" + sg + "database' failed\n" + sg + "schema' failed\n" + sg +
      "userid' failed\n" + sg + "password' = '********'\n" + sg + "account' failed\n" + sg +
      "sub_account' = 'sub'\n" + sg + "instance' = '" + long_text + "'\n" + sg +
      "influx_ca_file' = '/etc/ssl/ca.pem'\n" + sg + "period' failed\n" + sg + "poll' failed\n" +
      sg + "backlog_records' failed\n" + sg + "backlog_kb' failed\n" + sg +
      "influx_batch' failed\n" + sg + "influx_compress' failed\n" +
      "Lookup for name: 'zel_gpsd.gpsd.tid' failed\n"
      "Lookup for name: 'zel_gpsd.@gpsd[0].tid' = 'T-17'\n" +
      sg + "modem_access' failed\n" + sg + "qmi_access' failed\n";
  EXPECT_EQ(expected, printed_);
}

TEST_F(DaemonConfigTest, NamedGpsdSectionNeedsNoFallbackAndTidIsCut) {
  WriteFile(dir_ / "zel_gpsd", "config gpsd 'gpsd'\n\toption tid 'averyveryverylongtid'\n");
  const DaemonConfig config = Read("");
  EXPECT_STREQ("averyveryverylo", config.gpsdTid);
  EXPECT_EQ(std::string::npos, printed_.find("@gpsd[0]"));
}

TEST(BacklogBounds, DefaultForNothingAndTheMostAbove) {
  const struct {
    int64_t configured, records, kb;
  } cases[] = {{0, 500, 1024},        {-1, 500, 1024},       {1, 1, 1},
               {65536, 65536, 65536}, {65537, 65537, 65536}, {100000, 100000, 65536},
               {100001, 100000, 65536}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.records, BoundBacklogRecords(c.configured)) << c.configured;
    EXPECT_EQ(c.kb, BoundBacklogKb(c.configured)) << c.configured;
  }
}

TEST(NetworkOptionsTest, ReadQuietlyAndShownWhereUsed) {
  TempDir dir;
  const std::string long_lan = "config interface 'lan'\n\toption ipaddr '" + std::string(40, '1') + "'\n";
  const struct {
    const char* network;  // nullptr: no package file
    bool lanFound, apnFound;
    std::string lan, apn;
  } cases[] = {
      {"config interface 'lan'\n\toption ipaddr '192.168.8.1'\n"
       "config interface 'wwan'\n\toption apn 'internet'\n",
       true, true, "192.168.8.1", "internet"},
      {long_lan.c_str(), true, false, std::string(31, '1'), ""},
      {"config interface 'wwan'\n\toption apn ''\n", false, true, "", ""},
      {nullptr, false, false, "", ""},
  };
  for (const auto& c : cases) {
    if (c.network != nullptr) {
      WriteFile(dir / "network", c.network);
    } else {
      unlink((dir / "network").c_str());
    }
    UciSource uci(dir.path().c_str());
    CaptureStdout();
    const NetworkOptions options = ReadNetworkOptions(uci);
    EXPECT_EQ("", GetCapturedStdout());
    EXPECT_EQ(c.lanFound, options.lanIpAddr.found);
    EXPECT_EQ(c.lan, options.lanIpAddr.text);
    EXPECT_EQ(c.apnFound, options.wwanApn.found);
    EXPECT_EQ(c.apn, options.wwanApn.text);
    CaptureStdout();
    ShowNetworkOption(kWwanApnKey, options.wwanApn);
    EXPECT_EQ(c.apnFound ? "Lookup for name: 'network.wwan.apn' = '" + c.apn + "'\n"
                         : std::string("Lookup for name: 'network.wwan.apn' failed\n"),
              GetCapturedStdout());
  }
}

}  // namespace
