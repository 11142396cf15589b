#include "list/host_setting.h"

#include <gtest/gtest.h>

#include "cli/config.h"

namespace eq::list {
namespace {

TEST(HostSetting, ANewHostLineIsWhatTheConsoleThenReads) {
  struct Case {
    const char* name;
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"no file yet", "", "host = 10.0.0.2:8080\r\n"},
      {"the one host line", "host = old:1\n", "host = 10.0.0.2:8080\n"},
      {"the last of two, comments and blanks kept", "# mine\r\nhost=a:1\r\n\r\n  host = b:2  \r\n# end\r\n",
       "# mine\r\nhost=a:1\r\n\r\nhost = 10.0.0.2:8080\r\n# end\r\n"},
      {"a commented host is no host", "# host = c:3\n", "# host = c:3\nhost = 10.0.0.2:8080\n"},
      {"no end on the last line", "# only a comment", "# only a comment\nhost = 10.0.0.2:8080\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string written = WithHost(c.text, "10.0.0.2:8080");
    EXPECT_EQ(written, c.written);
    const cli::ConfigRead read = cli::ParseConfig("config", written);
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.host.value_or(""), "10.0.0.2:8080");
  }
}

}  // namespace
}  // namespace eq::list
