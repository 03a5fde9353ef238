/*
 * Checks how UserDefaults converts, refuses, stores and recovers values. The UserDefaultsFile
 * tests open a store on a path in a temporary folder and often open a second one on the same path,
 * which sees only what synchronize() has put into the file. The StandardUserDefaults tests run
 * UserDefaults::standard() in child processes, since a process has just one such store and its
 * path depends on the environment and on Info.plist. A damaged file is expected to move to a name
 * with ".damaged-" beside the old one, which FilesBeside() looks for.
 */
#include <platform/foundation/user_defaults.h>

#include <platform/foundation/log.h>
#include <test_support/log_observer.h>
#include <platform/foundation/plist.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <test_support/support.h>

namespace platform {
namespace {

using test_support::ChildChecks;
using test_support::CleanPlatformEnvironment;
using test_support::ReadFile;
using test_support::RunInChild;
using test_support::TempDir;
using test_support::WriteFile;

// Files beside `path` whose names begin with its name plus `suffix`.
std::vector<std::string> FilesBeside(const std::string& path, const std::string& suffix) {
  std::vector<std::string> found;
  const auto name = std::filesystem::path(path).filename().string() + suffix;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path())) {
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    if (entry.path().filename().string().rfind(name, 0) == 0) found.push_back(entry.path().string());
  }
  // A folder is listed in no particular order; sorting makes the result repeatable.
  std::sort(found.begin(), found.end());
  return found;
}

// Gives 0 when there is no such file. Tests compare the number before and after a synchronize() to
// see whether the file was replaced.
ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class UserDefaultsFile : public ::testing::Test {
 protected:
  // Must be declared before path_, which is built from it. The folders below it are not made here,
  // so a first write has to create them.
  TempDir dir_;
  const std::string path_ = dir_ / "Library/Preferences/com.example.game.plist";
};

TEST_F(UserDefaultsFile, ReadsNumbersAndTextsAsThePlatformDoes) {
  UserDefaults defaults(path_);
  // Numbers are true unless zero and are cut towards zero as integers, so -3.9 gives -3. Text is
  // true when it starts like yes or true, or when its first digit after blanks, sign and zeros is
  // 1 to 9. The text "0.5" is therefore false although the number 0.5 is true. As an integer, text
  // is read up to the first character that does not fit: "+2.5e3" gives 2, but 2500 as a double.
  // Too large a number stops at the int64 maximum.
  struct Case {
    Value stored;
    bool asBool;
    std::int64_t asInteger;
    double asDouble;
    std::optional<std::string> asString;
  } cases[] = {
      {Value(), false, 0, 0, std::nullopt},
      {true, true, 1, 1, "1"},
      {0, false, 0, 0, "0"},
      {-7, true, -7, -7, "-7"},
      {0.5, true, 0, 0.5, "0.5"},
      {-3.9, true, -3, -3.9, "-3.9"},
      {"YES", true, 0, 0, "YES"},
      {"no", false, 0, 0, "no"},
      {"  true", true, 0, 0, "  true"},
      {"t", true, 0, 0, "t"},
      {"false", false, 0, 0, "false"},
      {"  42abc", true, 42, 42, "  42abc"},
      {"-0012", true, -12, -12, "-0012"},
      {"000", false, 0, 0, "000"},
      {"0.5", false, 0, 0.5, "0.5"},
      {"+2.5e3", true, 2, 2500, "+2.5e3"},
      {"99999999999999999999", true, std::numeric_limits<std::int64_t>::max(), 1e20, "99999999999999999999"},
      {"", false, 0, 0, ""},
      {Data{1}, false, 0, 0, std::nullopt},
      {Array{1}, false, 0, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string what = c.stored.description();
    // All rows share one key, so each replaces the one before. Storing a Value() removes the key
    // and still counts as success.
    ASSERT_TRUE(defaults.setObject(c.stored, "key")) << what;
    EXPECT_EQ(defaults.boolForKey("key"), c.asBool) << what;
    EXPECT_EQ(defaults.integerForKey("key"), c.asInteger) << what;
    EXPECT_DOUBLE_EQ(defaults.doubleForKey("key"), c.asDouble) << what;
    EXPECT_EQ(defaults.stringForKey("key"), c.asString) << what;
  }
}

TEST_F(UserDefaultsFile, RefusesWhatAPropertyListCannotHoldAloneAndWritesTheRest) {
  struct Other : Object {};
  test_support::LogCapture log;
  UserDefaults defaults(path_);
  ASSERT_TRUE(defaults.setObject("kept", "key"));
  for (const Value& refused : {Value::null(), Value(Set{1}), Value(std::make_shared<Other>()),
                               Value(Array{1, Value::null()}), Value(Dictionary{{1, 2}}), Value("bad\xFF"),
                               Value(std::string("n\0ul", 4))}) {
    EXPECT_FALSE(defaults.setObject(refused, "key")) << refused.description();
    // A refused value does not clear the key: what was stored before stays readable.
    EXPECT_EQ(defaults.objectForKey("key"), Value("kept"));
  }
  // Keys that are not UTF-8 text without NUL: nothing is stored under them.
  for (const std::string& key : {std::string("TovelSenderId.K\xFF"), std::string("TovelSenderId.K\0", 16)}) {
    // Each bad key goes through three setters, as the typed ones return nothing and could
    // otherwise slip past the check. The length 16 in the second key keeps its final NUL in the
    // string.
    EXPECT_FALSE(defaults.setObject("1", key));
    defaults.setBool(true, key);
    defaults.setDouble(2.5, key);
    EXPECT_TRUE(defaults.objectForKey(key).isNothing());
  }
  const auto lines = log.lines();
  const auto refusals = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("UserDefaults: refused") != std::string::npos;
  });
  // Seven values, and two keys tried with three setters each: 7 + 2 * 3 = 13.
  EXPECT_EQ(refusals, 13) << "one line for each value and each key refused";
  for (const auto& line : lines) EXPECT_EQ(line.find("TovelSenderId"), std::string::npos) << "a key may name a secret";

  // Everything else is still written.
  ASSERT_TRUE(defaults.setObject("later", "other"));
  ASSERT_TRUE(defaults.synchronize());
  // Read by a new store from the file: one refused value must not block the writing of the others.
  EXPECT_EQ(UserDefaults(path_).dictionaryRepresentation(), (Dictionary{{"key", "kept"}, {"other", "later"}}));

  EXPECT_TRUE(defaults.setObject(Value(), "key"));  // nothing removes
  EXPECT_TRUE(defaults.objectForKey("key").isNothing());
}

TEST_F(UserDefaultsFile, SynchronizeWritesABinaryListThatAnotherStoreReads) {
  const Dictionary stored{{"user id", -5},
                          {"big", std::numeric_limits<std::int64_t>::max()},
                          {"flag", true},
                          {"ratio", 0.25},
                          {"name", "Grüße"},
                          {"when", Date{1714558830.5}},
                          {"blob", Data{0, 1, 2}},
                          {"list", Array{"a", Dictionary{{"b", 1}}}}};
  {
    // The inner scope ends this store before the next one opens the file, so nothing can be shared
    // in memory.
    UserDefaults defaults(path_);
    // A Dictionary may have keys of any kind, so the key is a Value here and has to be taken out
    // as text.
    for (const auto& [key, value] : stored) ASSERT_TRUE(defaults.setObject(value, *key.asString()));
    defaults.setBool(false, "flag2");
    defaults.setInteger(7, "count");
    defaults.setDouble(1.5, "scale");
    defaults.setObject("gone", "removed");
    // Set and removed before the first write, so the key must not appear in the file at all.
    defaults.removeObjectForKey("removed");
    ASSERT_TRUE(defaults.synchronize());
  }
  auto bytes = ReadFile(path_);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->substr(0, 8), "bplist00");

  UserDefaults again(path_);
  // The typed setters must leave the same values as plain objects do, so the expectation is built
  // with setObject().
  Dictionary expected = stored;
  expected.setObject(false, "flag2");
  expected.setObject(7, "count");
  expected.setObject(1.5, "scale");
  EXPECT_EQ(again.dictionaryRepresentation(), expected);
  EXPECT_EQ(again.integerForKey("user id"), -5);
  // The flag has to come back as a bool and not as the number 1.
  EXPECT_TRUE(again.objectForKey("flag").isBool());
}

TEST_F(UserDefaultsFile, SynchronizeWritesOnlyWhenChanged) {
  UserDefaults defaults(path_);
  EXPECT_TRUE(defaults.synchronize());  // empty and no file: nothing to hold
  EXPECT_FALSE(std::filesystem::exists(path_));
  defaults.setInteger(1, "a");
  ASSERT_TRUE(defaults.synchronize());
  const ino_t written = InodeOf(path_);
  // Each write renames a new file into place, so an unchanged inode means no
  // write happened.
  EXPECT_TRUE(defaults.synchronize());
  EXPECT_EQ(InodeOf(path_), written);
  // Removing a key that is not there changes nothing and must not cause a write.
  defaults.removeObjectForKey("not there");
  EXPECT_TRUE(defaults.synchronize());
  EXPECT_EQ(InodeOf(path_), written);
  defaults.setInteger(2, "a");
  EXPECT_TRUE(defaults.synchronize());
  // The new file is written while the old one still exists, so the two cannot have the same inode
  // number.
  EXPECT_NE(InodeOf(path_), written);
  // A file removed behind the store's back is written again.
  std::filesystem::remove(path_);
  // No value has changed since the last write; the missing file alone is reason enough to write.
  EXPECT_TRUE(defaults.synchronize());
  EXPECT_EQ(UserDefaults(path_).integerForKey("a"), 2);
}

TEST_F(UserDefaultsFile, DamagedFileIsMovedAsideAndKept) {
  // The torn binary has a correct header but lost its trailer. The last case is a perfectly
  // readable list, yet an array has no keys, so a store must treat it as damage too.
  struct Case {
    const char* name;
    std::string contents;
  } cases[] = {
      {"garbage", "\x01\x02 not a property list"},
      {"empty file", ""},
      {"torn binary", PropertyListData(Dictionary{{"a", 1}}, PropertyListFormat::Binary)->substr(0, 20)},
      {"root is not a dictionary", *PropertyListData(Array{1, 2}, PropertyListFormat::XML)},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir / "prefs.plist";
    WriteFile(path, c.contents);
    std::vector<std::string> lines;
    // Set before the store is opened and cleared right after the first read, so the line is caught
    // whether loading happens in the constructor or later. The clearing also matters because the
    // lambda refers to a local vector.
    SetLogObserverForTesting([&](const std::string& line) { lines.push_back(line); });
    UserDefaults defaults(path);
    EXPECT_TRUE(defaults.dictionaryRepresentation().empty()) << c.name;
    SetLogObserverForTesting({});
    // Exactly one line for each damaged file, and it has to name the path so that a user can find
    // the copy.
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_NE(lines[0].find(path), std::string::npos) << lines[0];

    auto kept = FilesBeside(path, ".damaged-");
    ASSERT_EQ(kept.size(), 1u) << c.name;
    EXPECT_EQ(ReadFile(kept[0]), c.contents) << c.name;
    EXPECT_FALSE(std::filesystem::exists(path)) << c.name;

    // The store works on, and the damaged copy stays.
    defaults.setObject("fresh", "k");
    ASSERT_TRUE(defaults.synchronize()) << c.name;
    EXPECT_EQ(UserDefaults(path).stringForKey("k"), "fresh") << c.name;
    // The write that created the fresh file must not have touched the copy.
    EXPECT_EQ(ReadFile(kept[0]), c.contents) << c.name;
  }
}

TEST_F(UserDefaultsFile, SecondDamageInTheSameSecondKeepsBothCopies) {
  WriteFile(path_, "first damage");
  // Opening and reading is enough to move the damaged file away. The store is a temporary, so it
  // is gone before the next damage is written.
  UserDefaults(path_).dictionaryRepresentation();
  WriteFile(path_, "second damage");
  UserDefaults(path_).dictionaryRepresentation();
  auto kept = FilesBeside(path_, ".damaged-");
  // Both loads mostly fall within one second. If a name rested on the time alone, the second copy
  // would replace the first.
  ASSERT_EQ(kept.size(), 2u);
  std::vector<std::optional<std::string>> contents = {ReadFile(kept[0]), ReadFile(kept[1])};
  // The names do not promise which copy comes first, so the contents are compared in sorted order.
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::optional<std::string>>{"first damage", "second damage"}));
}

TEST_F(UserDefaultsFile, UnreadableFileIsNeitherMovedNorOverwritten) {
  // A folder in the file's place stands for a file that cannot be read.
  std::filesystem::create_directories(path_ + "/inside");
  UserDefaults defaults(path_);
  // The store still works in memory when its file cannot be read; only synchronize() reports the
  // trouble.
  defaults.setObject("x", "k");
  EXPECT_EQ(defaults.stringForKey("k"), "x");
  EXPECT_FALSE(defaults.synchronize());
  EXPECT_TRUE(std::filesystem::is_directory(path_ + "/inside"));
  // Unreadable is not the same as damaged: the contents may be fine, so they must stay in their
  // place.
  EXPECT_TRUE(FilesBeside(path_, ".damaged-").empty());
}

TEST_F(UserDefaultsFile, ManyThreadsSetAndSynchronizeTogether) {
  UserDefaults defaults(path_);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Each thread writes keys of its own, 8 * 200 = 1600 in all, so a lost update shows up as
        // a missing key.
        defaults.setInteger(i, "t" + std::to_string(t) + "-" + std::to_string(i));
        // Happens at i = 0, 50, 100 and 150, so 32 writes of the same file compete with each other
        // and with the setters.
        if (i % 50 == 0) defaults.synchronize();
        defaults.integerForKey("t0-0");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Values set after a thread's last synchronize() are not sure to be in the file yet; this call
  // writes them.
  ASSERT_TRUE(defaults.synchronize());
  auto back = UserDefaults(path_).dictionaryRepresentation();
  EXPECT_EQ(back.size(), 8u * 200u);
  EXPECT_EQ(back.objectForKey("t7-199"), Value(199));
  // Competing writers must each finish or clear away their own temporary file.
  EXPECT_TRUE(FilesBeside(path_, ".tmp-").empty());
}

// ---------------------------------------------------------------------------
// The standard store, across launches (each child process is one launch).

class StandardUserDefaults : public ::testing::Test {
 protected:
  // The identifier in Info.plist gives the standard store its file name, so it has to exist before
  // a child starts.
  void SetUp() override {
    std::filesystem::create_directories(bundle_);
    ASSERT_TRUE(WritePropertyListFile(bundle_ + "/Info.plist", Dictionary{{"CFBundleIdentifier", "com.example.game"}},
                                      PropertyListFormat::XML));
  }
  test_support::Environment env() const {
    return CleanPlatformEnvironment({"PLATFORM_APP_CONTAINER=" + container_, "PLATFORM_BUNDLE=" + bundle_});
  }

  // The order of these members matters: each path is built from those declared above it.
  TempDir dir_;
  const std::string container_ = dir_ / "app";
  const std::string bundle_ = dir_ / "bundle";
  const std::string prefs_ = container_ + "/Library/Preferences/com.example.game.plist";
};

TEST_F(StandardUserDefaults, ALaterLaunchReadsWhatAnEarlierOneSynchronized) {
  // The standard store is made once in a process, so only a new process reads this environment and
  // starts without values from another test.
  EXPECT_CHILD_OK(RunInChild(env(), [&](ChildChecks& t) {
    auto& defaults = UserDefaults::standard();
    t.equal(defaults.path(), prefs_, "path");
    t.check(&defaults == &UserDefaults::standard(), "one standard store");
    defaults.setInteger(-5, "user id");
    defaults.setInteger(std::numeric_limits<std::int64_t>::max(), "big");
    defaults.setBool(true, "first run done");
    defaults.setObject("sender-7", "sender id");
    t.check(defaults.synchronize(), "synchronize");
  }));
  ASSERT_TRUE(std::filesystem::exists(prefs_));
  // A second process shares no memory with the first, so these values can come only from the file.
  EXPECT_CHILD_OK(RunInChild(env(), [](ChildChecks& t) {
    auto& defaults = UserDefaults::standard();
    t.equal(defaults.integerForKey("user id"), std::int64_t{-5}, "user id");
    t.equal(defaults.integerForKey("big"), std::numeric_limits<std::int64_t>::max(), "big");
    t.check(defaults.boolForKey("first run done"), "flag");
    t.equal(defaults.stringForKey("sender id"), std::optional<std::string>("sender-7"), "sender id");
  }));
}

TEST_F(StandardUserDefaults, WithoutABundleIdentifierUsesTheFallbackName) {
  // Replaces the Info.plist from SetUp() with a readable one that lacks the identifier, so the
  // fallback is due to the missing key and not to a missing file.
  ASSERT_TRUE(WritePropertyListFile(bundle_ + "/Info.plist", Dictionary{{"CFBundleVersion", "3"}},
                                    PropertyListFormat::Binary));
  EXPECT_CHILD_OK(RunInChild(env(), [&](ChildChecks& t) {
    t.equal(UserDefaults::standard().path(), container_ + "/Library/Preferences/dev.local.app.plist", "path");
  }));
}

// A store whose payload size follows its round, so a reader can tell a whole
// file from a torn one.
std::size_t PayloadSize(std::int64_t round) { return static_cast<std::size_t>(round % 32) * 8192; }

// Round 33 must carry 33 % 32 = 1 block of 8192 bytes, so a round number from one write beside the
// payload of another gives a mismatch. A file that is missing, unreadable or without a payload is
// not whole either.
bool IsWholeStore(const std::optional<Value>& stored) {
  if (!stored || !stored->isDictionary()) return false;
  const Dictionary& d = *stored->asDictionary();
  const Data* payload = d.objectForKey("payload").asData();
  return payload && payload->size() == PayloadSize(d.objectForKey("round").int64Value());
}

TEST_F(StandardUserDefaults, ReadersAndAKilledLaunchOnlyEverSeeWholeFiles) {
  // The child synchronizes a changing store over and over and reports each
  // finished write; meanwhile this process reads the file, and at last kills
  // the child in the middle of its work.
  test_support::Process writer = test_support::Process::Fork(
      [] {
        auto& defaults = UserDefaults::standard();
        // Runs until it is killed. The loop can end by itself only through the two returns, and
        // their different exit codes tell which step failed.
        for (std::int64_t round = 1;; ++round) {
          defaults.setInteger(round, "round");
          defaults.setObject(Data(PayloadSize(round), 0xAB), "payload");
          if (!defaults.synchronize()) return 3;
          const std::string line = std::to_string(round) + "\n";
          // Written straight to the descriptor without a buffer, and only after synchronize()
          // returned, so a round the parent reads about is already in the file.
          if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 4;
        }
      },
      test_support::Process::Options().setEnvironment(env()));
  // The first line proves that the file exists. Without this wait, reads made before the first
  // write would count as torn.
  ASSERT_TRUE(writer.readLine(std::chrono::seconds(30))) << "the writer finished no write: " << writer.err();
  int torn = 0;
  for (int reads = 0; reads < 3000; ++reads) {
    // Any moment without a complete file counts, so a writer that removed the old file before
    // placing the new one would fail here.
    if (!IsWholeStore(PropertyListFromFile(prefs_))) ++torn;
  }
  // Shows that the writer got further than its first round, and gives a round that is known to be
  // finished.
  const std::optional<std::string> finished = writer.readLine(std::chrono::seconds(30));
  ASSERT_TRUE(finished) << "the writer stopped early: " << writer.err();
  const std::int64_t last = std::stoll(*finished);
  writer.kill();
  // Ending by SIGKILL proves that the child was still at work and had not already left with an
  // error.
  ASSERT_EQ(writer.signal(), SIGKILL) << "the writer stopped early: " << writer.exitCode() << " " << writer.err();
  EXPECT_EQ(torn, 0) << "reads that saw a torn or missing file";

  auto stored = PropertyListFromFile(prefs_);
  ASSERT_TRUE(IsWholeStore(stored));
  // The writer may have finished more rounds than the one read here, so the file holds this round
  // or a later one, never an earlier one.
  EXPECT_GE(stored->asDictionary()->objectForKey("round").int64Value(), last);
  // The next launch reads it as it is: nothing moved aside.
  EXPECT_CHILD_OK(RunInChild(env(), [&](ChildChecks& t) {
    // The standard store must accept the file a killed process left behind.
    t.check(UserDefaults::standard().integerForKey("round") >= last, "round survives");
  }));
  EXPECT_TRUE(FilesBeside(prefs_, ".damaged-").empty());
}

TEST_F(StandardUserDefaults, ADamagedFileIsKeptAsideAndTheLaunchStartsEmpty) {
  // Begins with the right header, so the damage shows only once the rest is examined.
  WriteFile(prefs_, "bplist00 torn by a crash");
  EXPECT_CHILD_OK(RunInChild(env(), [](ChildChecks& t) {
    auto& defaults = UserDefaults::standard();
    t.check(defaults.dictionaryRepresentation().empty(), "starts empty");
    defaults.setObject("after", "k");
    t.check(defaults.synchronize(), "synchronize");
  }));
  auto kept = FilesBeside(prefs_, ".damaged-");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(ReadFile(kept[0]), "bplist00 torn by a crash");
  // Opens the file by its path in this process, which confirms that the child wrote a fresh one in
  // the old place.
  EXPECT_EQ(UserDefaults(prefs_).stringForKey("k"), "after");
}

}  // namespace
}  // namespace platform
