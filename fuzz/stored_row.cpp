// The rebuild of a stored row into a request (TovelAnalyticsKit's
// TovelAPISQLiteAdaptor, which rebuilds each row of its file through the
// model serialisation). The input is written as a row of the store's file,
// as any other writer of the file could, under one of the kit's class names
// or a name of the input's own; the store's fetch then passes the row over or
// rebuilds it. A row passed over stays in the file. A rebuilt row is a
// request that carries the row's id; stored again through the store it is
// rebuilt once more with the same dictionary form.
#include <sqlite3.h>

#include <cstdint>
#include <future>
#include <memory>
#include <string>

#include <TovelAnalyticsKit/TovelAPIRequest.h>
#include <TovelAnalyticsKit/TovelAPISQLiteAdaptor.h>
#include <test_support/early_folders.h>

#include "fuzz_support.h"

// The kit makes its facade, with its own request file, while it loads: the
// process gets folders of its own before that.
TEST_SUPPORT_EARLY_FOLDERS(TEST_SUPPORT_MAKER_APP_INFO_PLIST("com.tovelgames.fuzz", "1"))

namespace {

constexpr char kFile[] = "fuzz-rows.db";

struct Fixture {
  std::shared_ptr<TovelAPISQLiteAdaptor> store = TovelAPISQLiteAdaptor::create(kFile);
  sqlite3* db = nullptr;
  Fixture() {
    if (sqlite3_open(store->databasePath().c_str(), &db) != SQLITE_OK) fuzz::Fail("open", "the store's file opens", __FILE__, __LINE__);
  }
  void execute(const char* sql) {
    FUZZ_CHECK(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, std::string(sql) + ": " + sqlite3_errmsg(db));
  }
  std::int64_t insert(const std::string& data, const std::string& className) {
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "insert into TovelDB (DATA, CLASS_NAME) values (?, ?)", -1, &insert, nullptr);
    sqlite3_bind_blob(insert, 1, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, className.data(), static_cast<int>(className.size()), SQLITE_TRANSIENT);
    FUZZ_CHECK(sqlite3_step(insert) == SQLITE_DONE, std::string("the row is written: ") + sqlite3_errmsg(db));
    sqlite3_finalize(insert);
    return sqlite3_last_insert_rowid(db);
  }
  int rows() {
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "select count(*) from TovelDB", -1, &count, nullptr);
    sqlite3_step(count);
    const int n = sqlite3_column_int(count, 0);
    sqlite3_finalize(count);
    return n;
  }
  TovelAPIPersistanceObjectList fetch() {
    std::promise<TovelAPIPersistedObjects> fetched;
    store->fetchObjectsWithCompletionBlock([&](const TovelAPIPersistedObjects& objects) { fetched.set_value(objects); });
    const TovelAPIPersistedObjects objects = fetched.get_future().get();
    FUZZ_CHECK(objects.has_value(), "a fetch of a readable file gives a list");
    return *objects;
  }
};

Fixture& TheFixture() {
  static Fixture* fixture = new Fixture;  // lives as long as the process
  return *fixture;
}

std::string ClassName(fuzz::Input& input) {
  switch (input.choice(8)) {
    case 0: return "TovelAPIBaseModel";
    case 1: return "TovelAPIBaseResponseModel";
    case 2: return "TovelAPIDevice";
    case 3: return input.text(24);
    default: return "TovelAPIRequest";
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fixture& f = TheFixture();
  fuzz::Input input(data, size);
  const std::string className = ClassName(input);
  const std::string row = input.rest();

  f.execute("delete from TovelDB");
  const std::int64_t id = f.insert(row, className);
  const TovelAPIPersistanceObjectList objects = f.fetch();
  FUZZ_CHECK(objects.size() <= 1, "one row rebuilds into one object at most");
  if (objects.empty()) {
    FUZZ_CHECK(f.rows() == 1, "a row passed over stays in the file");
    return 0;
  }
  auto request = std::dynamic_pointer_cast<TovelAPIRequest>(objects[0]);
  FUZZ_CHECK(request != nullptr, "only a request is rebuilt from a row");
  FUZZ_CHECK(className == "TovelAPIRequest", "a row rebuilds only under its own class's name");
  FUZZ_CHECK(request->objectId() == id, "the rebuilt request carries the row's id");
  FUZZ_CHECK(request->state() == 0, "a rebuilt request starts idle");

  // Stored again through the store, it rebuilds into the same form.
  const platform::Dictionary form = request->dictionaryByAddingClassInfo();
  auto copy = TovelAPIRequest::initWithDictionary(&form);
  FUZZ_CHECK(copy != nullptr, "the dictionary form of a rebuilt request rebuilds");
  FUZZ_CHECK(f.store->syncSaveObject(copy), "a rebuilt request can be stored again");
  const TovelAPIPersistanceObjectList again = f.fetch();
  FUZZ_CHECK(again.size() == 2, "both rows rebuild");
  auto second = std::dynamic_pointer_cast<TovelAPIRequest>(again[1]);
  FUZZ_CHECK(second && second->objectId() == copy->objectId(), "the stored copy comes second, with its own id");
  FUZZ_CHECK(fuzz::Same(platform::Value(second->dictionaryByAddingClassInfo()), platform::Value(form),
                        {.numbersByValue = true}),
             "a rebuilt request stores and rebuilds again the same");
  return 0;
}
