// What the core server's web-port announcement starts: the network log sink of the console
// context (once) and the update check against the venue web server, and what an applied
// update keeps of the logon.
#include <zlib.h>

#include <filesystem>
#include <mutex>
#include <vector>

#include "console.pb.h"
#include "console/core/constants.h"
#include "console_e2e.h"
#include "framework/network/log_connector.h"
#include "framework/util/util.h"
#include "platform/protect.h"

namespace fs = std::filesystem;
using namespace tovik;

namespace {

std::string crc_hex(const std::string& data) {
  const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  char text[16];
  std::snprintf(text, sizeof text, "%08lX", crc);
  return text;
}

class web_server_news : public console_test::console_e2e {
 protected:
  // The venue web server on the core server's host, serving `site`.
  void start_venue(const std::string& site) {
    m_site = site;
    m_venue_record = site + "/../venue-requests.jsonl";
    m_venue = std::make_unique<testbed::standin_t>(
        "venue_web.py",
        std::vector<std::string>{"--host", m_host, "--root", site, "--record", m_venue_record});
  }
  Json::Value announce_port() {
    Json::Value fields;
    fields["port"] = std::to_string(m_venue->port());
    return fields;
  }
  int list_requests() {
    int n = 0;
    for (const std::string& line : testbed::read_lines(m_venue_record))
      n += line.find("\"path\": \"/console/console.xml\"") != std::string::npos;
    return n;
  }
  // Log lines that reached the stand-in as log_message from "console".
  std::vector<std::string> server_log_lines() {
    std::vector<std::string> lines;
    const Json::Value reply = m_server->cmd("log_lines");
    for (const Json::Value& entry : reply["lines"]) {
      EXPECT_EQ(entry[0].asString(), "console");
      lines.push_back(base64_decode(entry[1].asString()));
    }
    return lines;
  }
  int server_lines_with(const std::string& text) {
    int n = 0;
    for (const std::string& line : server_log_lines()) n += line.find(text) != std::string::npos;
    return n;
  }

  testbed::temp_dir_t m_dir;
  std::string m_site;
  std::string m_venue_record;
  std::unique_ptr<testbed::standin_t> m_venue;
};

}  // namespace

TEST_F(web_server_news, the_first_web_port_starts_the_log_connector_and_the_update_check) {
  fs::create_directories(m_dir.path() + "/site/console");
  console_test::spit(m_dir.path() + "/site/console/console.xml", "<filelist>\r\n</filelist>\r\n");
  start_venue(m_dir.path() + "/site");
  start_context();
  EXPECT_EQ(m_transfer->get_print_server(), std::make_pair(std::string(), std::string("14401")));
  std::mutex heard_lock;
  std::vector<std::string> early, late;  // host:port as each listener heard it
  m_context->set_web_server_listener([&](const std::string& host, const std::string& port) {
    std::lock_guard<std::mutex> lock(heard_lock);
    early.push_back(host + ":" + port);
  });
  connect();
  EXPECT_EQ(m_context->log_connector(), nullptr);

  send("core.http_svr_info", announce_port());
  ASSERT_EQ(m_server->wait_connections(2), 2) << "the log connector connects";
  const std::string version = version_info_text();
  ASSERT_TRUE(m_windows.pump_until([&] { return list_requests() == 1; }));
  EXPECT_TRUE(m_windows.pump_until([&] { return server_lines_with(version) == 1; }));
  EXPECT_EQ(m_transfer->get_print_server(), std::make_pair(m_host, std::string("14401")));
  EXPECT_EQ(m_data->page_value("bar_http").second,
            "http://" + m_host + ":" + std::to_string(m_venue->port()));
  // A listener set after the announcement (the page bridge, made after the logon) hears it at once.
  const std::string server = m_host + ":" + std::to_string(m_venue->port());
  m_context->set_web_server_listener([&](const std::string& host, const std::string& port) {
    std::lock_guard<std::mutex> lock(heard_lock);
    late.push_back(host + ":" + port);
  });
  {
    std::lock_guard<std::mutex> lock(heard_lock);
    EXPECT_EQ(early, std::vector<std::string>{server});
    EXPECT_EQ(late, std::vector<std::string>{server});
  }

  // A second announcement: no second log connector and no second update task, the version
  // text again.
  send("core.http_svr_info", announce_port());
  EXPECT_TRUE(m_windows.pump_until([&] { return server_lines_with(version) == 2; }));
  m_windows.pump_for(std::chrono::milliseconds(500));
  EXPECT_EQ(m_server->cmd("stats")["accepted"].asInt(), 2);
  EXPECT_EQ(list_requests(), 1);
  // Lines written before the web port was known went nowhere.
  EXPECT_EQ(server_lines_with("load data from console server..."), 0);
  EXPECT_EQ(server_lines_with("[update] start auto update..."), 1);
  m_context->set_web_server_listener({});
}

TEST_F(web_server_news, an_applied_update_keeps_the_password_only_when_it_was_remembered) {
  const std::string site = m_dir.path() + "/site";
  fs::create_directories(site + "/console");
  fs::create_directories(site + "/files");
  const std::string new_program = "#!/bin/sh\necho new console\n";
  console_test::spit(site + "/files/console", new_program);
  console_test::spit(site + "/console/console.xml",
                     "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<filelist>\r\n"
                     "  <file name=\"%root%/console\" url=\"files/console\" crc=\"" +
                         crc_hex(new_program) +
                         "\" time=\"5a0b3c1d\" del=\"0\" ver=\"1.0.0.2\"/>\r\n</filelist>\r\n");
  start_venue(site);

  for (const bool remembered : {false, true}) {
    SCOPED_TRACE(remembered ? "remembered" : "not remembered");
    console_test::reset_config_folder();
    fs::remove(console_test::program_dir() + "console");
    const std::string marker = console_test::program_dir() + "executor." + std::to_string(::getpid());
    fs::remove(marker);
    m_context.reset();
    start_context();
    connect();
    // The operator has logged on (the logon holds account and password) and ticked the box,
    // or not.
    m_data->set_user("op");
    m_data->set_pwd("secret pw");
    if (remembered) {
      ASSERT_TRUE(m_transfer->finish_logon(true, "op", "secret pw"));
    }

    send("core.http_svr_info", announce_port());
    ASSERT_TRUE(m_windows.pump_until([&] {
      return fs::exists(marker) && read_ini_value("config/config.ini", "config", "update", "") == "1" &&
             fs::exists(m_data->user_file_path());
    }));
    EXPECT_EQ(console_test::slurp(console_test::program_dir() + "console"), new_program);
    m_context.reset();  // the update task has finished its run

    data_t restarted(m_log.fn());
    restarted.init();
    EXPECT_EQ(restarted.get_main_ser_ip(), m_host);
    EXPECT_EQ(restarted.get_user(), "op");
    EXPECT_EQ(restarted.get_pwd(), remembered ? "secret pw" : "");
    EXPECT_EQ(restarted.get_is_check_pwd(), remembered);
    const std::string file = console_test::slurp(restarted.user_file_path());
    EXPECT_EQ(file.find("secret pw"), std::string::npos);
  }
}
