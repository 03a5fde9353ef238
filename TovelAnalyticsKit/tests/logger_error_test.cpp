#include <TovelAnalyticsKit/TovelAnalyticsKit.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <test_support/support.h>

#include <mutex>
#include <vector>

using platform::Value;

namespace {


class RecordingLogger : public platform::Object, public TovelAPILoggerInterface {
 public:
  bool enabled() override { return enabled_; }
  void setEnabled(bool enabled) override { enabled_ = enabled; }
  void logMessage(const std::optional<std::string>& message, std::int64_t level) override {
    messages.emplace_back(message.value_or("(null)"), level);
  }
  bool enabled_ = false;
  std::vector<std::pair<std::string, std::int64_t>> messages;
};

// Each test leaves the facade with the default logger, switched off.
class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override { original_ = TovelAPI::logger(); }
  void TearDown() override {
    TovelAPI::sharedInstance()->setCurrentLogger(original_);
    TovelAPI::disableDebug();
  }
  std::shared_ptr<TovelAPILoggerInterface> original_;
};

}  // namespace

TEST_F(LoggerTest, DefaultLoggerIsOffAndWritesNothing) {
  test_support::LogCapture watch;
  auto logger = TovelAPI::logger();
  ASSERT_TRUE(logger);
  EXPECT_FALSE(logger->enabled());
  EXPECT_EQ(logger->logLevel(), 0);
  for (std::int64_t level : {1, 2, 3, 4, 5}) logger->logMessage("quiet", level);
  EXPECT_TRUE(watch.lines().empty());
}

TEST_F(LoggerTest, EnabledLoggerWritesEachLevelWithItsPrefix) {
  test_support::LogCapture watch;
  TovelAPI::enableDebug();
  auto logger = TovelAPI::logger();
  EXPECT_EQ(logger->logLevel(), 5);
  for (std::int64_t level : {0, 1, 2, 3, 4, 5, 6, -1}) logger->logMessage("m", level);
  logger->logMessage("100%d sure", 1);
  logger->logMessage(std::nullopt, 3);
  EXPECT_THAT(watch.lines(), ::testing::ElementsAre("Error: m", "Warn: m", "Info: m", "Debug: m", "Verbose: m",
                                                    "Error: 100%d sure", "Info: (null)"));
}

TEST_F(LoggerTest, SetLogLevelChangesNothing) {
  test_support::LogCapture watch;
  auto logger = TovelAPI::logger();
  EXPECT_TRUE(logger->setLogLevel(5));
  EXPECT_FALSE(logger->enabled());
  EXPECT_EQ(logger->logLevel(), 0);
  logger->logMessage("still quiet", 1);
  EXPECT_TRUE(watch.lines().empty());
}

TEST_F(LoggerTest, TheFlagIsSharedAndANewLoggerSwitchesItOff) {
  TovelAPI::enableDebug();
  ASSERT_TRUE(TovelAPI::logger()->enabled());
  auto second = std::make_shared<TovelAPIDDLogger>();
  EXPECT_FALSE(second->enabled());
  EXPECT_FALSE(TovelAPI::logger()->enabled()) << "the facade's default logger shares the flag";
  second->setEnabled(true);
  EXPECT_TRUE(TovelAPI::logger()->enabled());
}

TEST_F(LoggerTest, SetLoggerTakesOnlyConformingObjects) {
  auto before = TovelAPI::logger();
  TovelAPI::setLogger(nullptr);
  EXPECT_EQ(TovelAPI::logger(), before);
  TovelAPI::setLogger(std::make_shared<platform::Error>("d", 1));  // an object that is no logger
  EXPECT_EQ(TovelAPI::logger(), before);

  auto mine = std::make_shared<RecordingLogger>();
  TovelAPI::setLogger(mine);
  EXPECT_EQ(TovelAPI::logger().get(), static_cast<TovelAPILoggerInterface*>(mine.get()));
  TovelAPI::enableDebug();
  EXPECT_TRUE(mine->enabled_);
  EXPECT_FALSE(before->enabled()) << "the default logger's flag is untouched";
  EXPECT_FALSE(mine->logLevel()) << "an optional member the logger does not implement";
}

TEST(TovelAPIErrorBuilderTest, ErrorsFromCodesAndDescriptions) {
  struct Case {
    std::shared_ptr<platform::Error> error;
    std::int64_t code;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {TovelAPIErrorBuilder::createErrorWithCode(-99996), -99996, "Failed request"},
      {TovelAPIErrorBuilder::createErrorWithCode(-99999), -99999, "Unknown error"},
      {TovelAPIErrorBuilder::createErrorWithCode(-99998), -99998, "Invalid API Key"},
      {TovelAPIErrorBuilder::createErrorWithCode(-99995), -99995, "Invalid response"},
      {TovelAPIErrorBuilder::createErrorWithCode(-99994), -99994, "Invalid object serialization"},
      {TovelAPIErrorBuilder::createErrorWithCodeDescription(-99997, "x"), -99997, "Invalid argument - x"},
      {TovelAPIErrorBuilder::createErrorWithCodeDescription(-99997, "(null)"), -99997, "Invalid argument"},
      {TovelAPIErrorBuilder::createErrorWithCodeDescription(-99997, "<null>"), -99997, "Invalid argument"},
      {TovelAPIErrorBuilder::createErrorWithCodeDescription(-99997, Value::null()), -99997, "Invalid argument"},
      {TovelAPIErrorBuilder::createErrorWithCodeDescription(-99997, 42), -99997, "Invalid argument - 42"},
      {TovelAPIErrorBuilder::createErrorWithCodeDescription(7, Value()), 7, std::nullopt},
      {TovelAPIErrorBuilder::createErrorWithCodeDescription(7, "x"), 7, "(null) - x"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.error);
    EXPECT_EQ(c.error->domain(), "com.tovelgames.error.domain");
    EXPECT_EQ(c.error->code(), c.code);
    const Value text = c.error->userInfo().objectForKey(platform::NSLocalizedDescriptionKey);
    if (c.text) {
      EXPECT_EQ(text, Value(*c.text)) << *c.text;
      EXPECT_EQ(c.error->userInfo().size(), 1u);
    } else {
      EXPECT_TRUE(c.error->userInfo().empty()) << "a code without text and no description";
    }
  }
  EXPECT_EQ(std::string(TovelAPIErrorDomain), "com.tovelgames.error.domain");
  EXPECT_EQ(std::string(TovelAPIErrorBuilderObjectKeyResponse), "RESPONSE");
  EXPECT_EQ(std::string(TovelAPIErrorBuilderObjectKeyResponseClass), "RESPONSE CLASS");
}

namespace {
class Described : public platform::Object, public TovelAPIErrorBuilderObject {
 public:
  explicit Described(std::optional<std::string> text) : text_(std::move(text)) {}
  bool respondsToErrorDescription() const override { return true; }
  std::optional<std::string> errorDescription() const override { return text_; }
  std::optional<std::string> text_;
};
class Silent : public platform::Object, public TovelAPIErrorBuilderObject {};
}  // namespace

TEST(TovelAPIErrorBuilderTest, ErrorsDescribedByObjects) {
  auto text = [](const std::shared_ptr<platform::Error>& e) { return e->localizedDescription(); };
  EXPECT_EQ(text(TovelAPIErrorBuilder::createErrorWithCodeObject(
                -99996, std::make_shared<Described>("TovelAPIRequest : https://h/api/v1/k/evt"))),
            "Failed request - TovelAPIRequest : https://h/api/v1/k/evt");
  EXPECT_EQ(text(TovelAPIErrorBuilder::createErrorWithCodeObject(-99996, Value())), "Failed request");
  EXPECT_EQ(text(TovelAPIErrorBuilder::createErrorWithCodeObject(-99996, "a text is no such object")),
            "Failed request");
  EXPECT_EQ(text(TovelAPIErrorBuilder::createErrorWithCodeObject(-99996, std::make_shared<Silent>())),
            "Failed request");
  EXPECT_EQ(text(TovelAPIErrorBuilder::createErrorWithCodeObject(-99996, std::make_shared<Described>(std::nullopt))),
            "Failed request");
}

TEST(TovelAPIErrorBuilderTest, ErrorsDescribedByDictionaries) {
  auto text = [](const std::optional<platform::Dictionary>& info) {
    return TovelAPIErrorBuilder::createErrorWithCodeUserInfo(-99999, info)->localizedDescription();
  };
  EXPECT_EQ(text(platform::Dictionary{{"k", "v"}}), "Unknown error - k : v");
  EXPECT_EQ(text(platform::Dictionary{{"k", "v"}, {"n", Value::null()}}), "Unknown error - k : v - n : <null>");
  EXPECT_EQ(text(platform::Dictionary{{"", "skipped"}, {"k", 1}}), "Unknown error - k : 1");
  EXPECT_EQ(text(platform::Dictionary{}), "Unknown error");
  EXPECT_EQ(text(std::nullopt), "Unknown error");
}

TEST(TovelAPIErrorBuilderTest, Exceptions) {
  auto invalidKey = TovelAPIErrorBuilder::createExceptionWithCode(-99998);
  EXPECT_EQ(invalidKey->name(), "Invalid API Key");
  EXPECT_EQ(invalidKey->reason(), "API Key cannot be nil, empty or object other than string.");
  EXPECT_FALSE(invalidKey->userInfo());
  EXPECT_EQ(StringWithFormat("Caught exception: %@", {invalidKey}),
            "Caught exception: API Key cannot be nil, empty or object other than string.");

  auto failed = TovelAPIErrorBuilder::createExceptionWithCode(-99996, platform::Dictionary{{"k", "v"}});
  EXPECT_EQ(failed->name(), "Failed request");
  EXPECT_FALSE(failed->reason());
  ASSERT_TRUE(failed->userInfo());
  EXPECT_EQ(failed->userInfo()->objectForKey("k"), Value("v"));

  auto unknown = TovelAPIErrorBuilder::createExceptionWithCode(5);
  EXPECT_FALSE(unknown->name());
  EXPECT_FALSE(unknown->reason());
}
