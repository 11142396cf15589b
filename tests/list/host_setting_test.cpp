#include "list/host_setting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/config.h"
#include "temp_dir.h"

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

TEST(HostSetting, LinesThatAreNoHostLineAreKeptAsTheyWere) {
  // The console refuses a file with another key; 设置 leaves that line for the user to see.
  EXPECT_EQ(WithHost("colour = red\n", "a:1"), "colour = red\nhost = a:1\n");
  EXPECT_EQ(WithHost("  # host = old:1\n", "a:1"), "  # host = old:1\nhost = a:1\n");
}

// The host as the console takes it, from a config folder of the test's own.
class SettledHost : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {kHostVariable, kConfigBase}) {
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
    }
    Set(kHostVariable, "");
    Set(kConfigBase, dir_.File("").c_str());
  }
  void TearDown() override {
    Set(kHostVariable, "");
    Set(kConfigBase, "");
    for (const auto& [name, value] : saved_) Set(name, value.c_str());
  }
  static void Set(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value);
#else
    if (*value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
#endif
  }
  static void WriteConfig(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::u8path(path).parent_path());
    testing::WriteBytes(path, text);
  }

  static constexpr const char* kHostVariable = "EXPRESS_QUERY_HOST";
#ifdef _WIN32
  static constexpr const char* kConfigBase = "APPDATA";
#else
  static constexpr const char* kConfigBase = "XDG_CONFIG_HOME";
#endif
  std::vector<std::pair<const char*, std::string>> saved_;
  testing::TempDir dir_;
};

TEST_F(SettledHost, TheFirstOfFlagVariableConfigAndCompiledAndWhereSettingsWrites) {
  const HostSetting none = SettleHost(std::nullopt, "built.in:1");
  EXPECT_EQ(none.host, "built.in:1");
  EXPECT_EQ(none.from, "the compiled default");
  EXPECT_EQ(none.error, "");
  ASSERT_EQ(none.configPath.rfind(dir_.File(""), 0), 0u) << none.configPath;

  WriteConfig(none.configPath, "# mine\nhost = from.file:2\n");
  const HostSetting file = SettleHost(std::nullopt, "built.in:1");
  EXPECT_EQ(file.host, "from.file:2");
  EXPECT_EQ(file.from, none.configPath + ", line 2");
  EXPECT_EQ(file.configPath, none.configPath);

  Set(kHostVariable, "from.variable:3");
  EXPECT_EQ(SettleHost(std::nullopt, "built.in:1").from, kHostVariable);
  EXPECT_EQ(SettleHost(std::nullopt, "built.in:1").host, "from.variable:3");
  const HostSetting flag = SettleHost(std::string("from.flag:4"), "built.in:1");
  EXPECT_EQ(flag.host, "from.flag:4");
  EXPECT_EQ(flag.from, "--host");
  EXPECT_EQ(flag.configPath, none.configPath);
}

TEST_F(SettledHost, AWrongVariableOrConfigIsSaidAndTheCompiledHostUsed) {
  const std::string path = SettleHost(std::nullopt, "built.in:1").configPath;
  WriteConfig(path, "colour = red\n");
  const HostSetting file = SettleHost(std::nullopt, "built.in:1");
  EXPECT_NE(file.error.find("unknown key"), std::string::npos) << file.error;
  EXPECT_EQ(file.host, "built.in:1");
  EXPECT_EQ(file.from, "the compiled default");
  EXPECT_EQ(file.configPath, path);

  Set(kHostVariable, "https://secure");
  const HostSetting variable = SettleHost(std::nullopt, "built.in:1");
  EXPECT_NE(variable.error.find(kHostVariable), std::string::npos) << variable.error;
  EXPECT_EQ(variable.host, "built.in:1");
}

}  // namespace
}  // namespace eq::list
