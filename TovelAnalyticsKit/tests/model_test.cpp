// Model serialisation: dictionary forms, the class-name tag, rebuilding from
// dictionaries and the failure rules of an update.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <platform/foundation/json.h>

#include "test_support.h"

using platform::Array;
using platform::Dictionary;
using platform::Value;

namespace {

// A small family of models: an owner holds a pet (by class mapping), a list
// of anything, a value of any kind and a few plain fields.
class Pet : public TovelAPIBaseModel {
  TOVEL_API_MODEL(Pet)

 public:
  static Dictionary keyPathPropertyMapping() { return {{"name", "name"}, {"age", "age"}}; }
  const std::optional<std::string>& name() const { return name_; }
  void setName(std::optional<std::string> name) { name_ = std::move(name); }
  std::int64_t age() const { return age_; }
  void setAge(std::int64_t age) { age_ = age; }

 private:
  std::optional<std::string> name_;
  std::int64_t age_ = 0;
};

class Owner : public TovelAPIBaseModel {
  TOVEL_API_MODEL(Owner)

 public:
  static Dictionary keyPathPropertyMapping() {
    return {{"title", "title"}, {"pet", "pet"},     {"pets", "pets"},   {"extra", "extra"},
            {"score", "score"}, {"ratio", "ratio"}, {"flag", "flag"}, {"parameters", "parameters"}};
  }
  static TovelAPIClassMapping keyPathClassMapping() { return {{"pet", &Pet::modelClass()}}; }

  const std::optional<std::string>& title() const { return title_; }
  void setTitle(std::optional<std::string> v) { title_ = std::move(v); }
  const std::shared_ptr<Pet>& pet() const { return pet_; }
  void setPet(std::shared_ptr<Pet> v) { pet_ = std::move(v); }
  const std::optional<Array>& pets() const { return pets_; }
  void setPets(std::optional<Array> v) { pets_ = std::move(v); }
  const Value& extra() const { return extra_; }
  void setExtra(Value v) { extra_ = std::move(v); }
  std::int64_t score() const { return score_; }
  void setScore(std::int64_t v) { score_ = v; }
  double ratio() const { return ratio_; }
  void setRatio(double v) { ratio_ = v; }
  bool flag() const { return flag_; }
  void setFlag(bool v) { flag_ = v; }
  const std::optional<Dictionary>& parameters() const { return parameters_; }
  void setParameters(std::optional<Dictionary> v) { parameters_ = std::move(v); }

 private:
  std::optional<std::string> title_;
  std::shared_ptr<Pet> pet_;
  std::optional<Array> pets_;
  Value extra_;
  std::int64_t score_ = TovelAPINotSetNumber;
  double ratio_ = 0.5;
  bool flag_ = false;
  std::optional<Dictionary> parameters_;
};

// Two classes that map one key to different properties.
class Ancestor : public TovelAPIBaseModel {
  TOVEL_API_MODEL(Ancestor)

 public:
  static Dictionary keyPathPropertyMapping() { return {{"k", "alpha"}}; }
  const std::optional<std::string>& alpha() const { return alpha_; }
  void setAlpha(std::optional<std::string> v) { alpha_ = std::move(v); }

 private:
  std::optional<std::string> alpha_;
};

class Descendant : public Ancestor {
  TOVEL_API_MODEL(Descendant)

 public:
  static Dictionary keyPathPropertyMapping() { return {{"k", "beta"}, {"g", "gamma"}}; }
  const std::optional<std::string>& beta() const { return beta_; }
  void setBeta(std::optional<std::string> v) { beta_ = std::move(v); }
  const std::optional<std::string>& gamma() const { return gamma_; }
  void setGamma(std::optional<std::string> v) { gamma_ = std::move(v); }

 private:
  std::optional<std::string> beta_;
  std::optional<std::string> gamma_;
};

// A model whose validation hook refuses negative levels and raises small ones.
class Gauge : public TovelAPIBaseModel {
  TOVEL_API_MODEL(Gauge)

 public:
  static Dictionary keyPathPropertyMapping() { return {{"label", "label"}, {"level", "level"}}; }
  const std::optional<std::string>& label() const { return label_; }
  void setLabel(std::optional<std::string> v) { label_ = std::move(v); }
  std::int64_t level() const { return level_; }
  void setLevel(std::int64_t v) { level_ = v; }

 private:
  std::optional<std::string> label_;
  std::int64_t level_ = 0;
};

}  // namespace

TOVEL_API_MODEL_CLASS(Pet, TovelAPIBaseModel, [](TovelAPIModelClass& c) {
  c.setPropertyMappingHook(&Pet::keyPathPropertyMapping);
  c.addProperty(TovelAPIModelProperty<Pet>("name", &Pet::name, &Pet::setName));
  c.addProperty(TovelAPIModelProperty<Pet>("age", &Pet::age, &Pet::setAge));
})

TOVEL_API_MODEL_CLASS(Owner, TovelAPIBaseModel, [](TovelAPIModelClass& c) {
  c.setPropertyMappingHook(&Owner::keyPathPropertyMapping);
  c.setClassMappingHook(&Owner::keyPathClassMapping);
  c.addProperty(TovelAPIModelProperty<Owner>("title", &Owner::title, &Owner::setTitle));
  c.addProperty(TovelAPIModelProperty<Owner>("pet", &Owner::pet, &Owner::setPet));
  c.addProperty(TovelAPIModelProperty<Owner>("pets", &Owner::pets, &Owner::setPets));
  c.addProperty(TovelAPIModelProperty<Owner>("extra", &Owner::extra, &Owner::setExtra));
  c.addProperty(TovelAPIModelProperty<Owner>("score", &Owner::score, &Owner::setScore));
  c.addProperty(TovelAPIModelProperty<Owner>("ratio", &Owner::ratio, &Owner::setRatio));
  c.addProperty(TovelAPIModelProperty<Owner>("flag", &Owner::flag, &Owner::setFlag));
  c.addProperty(TovelAPIModelProperty<Owner>("parameters", &Owner::parameters, &Owner::setParameters));
})

TOVEL_API_MODEL_CLASS(Ancestor, TovelAPIBaseModel, [](TovelAPIModelClass& c) {
  c.setPropertyMappingHook(&Ancestor::keyPathPropertyMapping);
  c.addProperty(TovelAPIModelProperty<Ancestor>("alpha", &Ancestor::alpha, &Ancestor::setAlpha));
})

TOVEL_API_MODEL_CLASS(Descendant, Ancestor, [](TovelAPIModelClass& c) {
  c.setPropertyMappingHook(&Descendant::keyPathPropertyMapping);
  c.addProperty(TovelAPIModelProperty<Descendant>("beta", &Descendant::beta, &Descendant::setBeta));
  c.addProperty(TovelAPIModelProperty<Descendant>("gamma", &Descendant::gamma, &Descendant::setGamma));
})

TOVEL_API_MODEL_CLASS(Gauge, TovelAPIBaseModel, [](TovelAPIModelClass& c) {
  c.setPropertyMappingHook(&Gauge::keyPathPropertyMapping);
  c.addProperty(TovelAPIModelProperty<Gauge>("label", &Gauge::label, &Gauge::setLabel));
  c.addProperty(TovelAPIModelProperty<Gauge>("level", &Gauge::level, &Gauge::setLevel,
                                             [](TovelAPIBaseModel&, Value& value) {
                                               if (value.int64Value() < 0) return false;
                                               if (value.int64Value() < 10) value = Value(10);
                                               return true;
                                             }));
})

namespace {

std::shared_ptr<Pet> MakePet(const std::string& name, std::int64_t age) {
  auto pet = std::make_shared<Pet>();
  pet->setName(name);
  pet->setAge(age);
  return pet;
}

// Error lines that the kit's logger wrote while `body` ran.
std::vector<std::string> ErrorsDuring(const std::function<void()>& body) {
  test_support::LogCapture watch;
  TovelAPI::enableDebug();
  body();
  TovelAPI::disableDebug();
  std::vector<std::string> errors;
  for (const auto& line : watch.lines()) {
    if (line.rfind("Error: ", 0) == 0) errors.push_back(line);
  }
  return errors;
}

const Dictionary& AsDictionary(const Value& value) {
  static const Dictionary empty;
  return value.asDictionary() ? *value.asDictionary() : empty;
}

}  // namespace

TEST(ModelSerialisation, NestedModelsAndArraysSurviveAJSONRoundTrip) {
  Owner owner;
  owner.setTitle("keeper");
  owner.setPet(MakePet("rex", 3));
  owner.setPets(Array{MakePet("a", 1), Array{MakePet("b", 2), 7}, "plain"});
  owner.setScore(12);
  owner.setRatio(0.25);
  owner.setFlag(true);

  const Dictionary tagged = owner.dictionaryByAddingClassInfo();
  auto json = platform::JSONDataWithObject(Value(tagged));
  ASSERT_TRUE(json) << "the tagged form of plain fields and models is valid JSON";
  auto parsed = platform::JSONObjectWithData(*json);
  ASSERT_TRUE(parsed && parsed->isDictionary());

  auto rebuilt = Owner::initWithDictionary(parsed->asDictionary());
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(rebuilt->title(), "keeper");
  ASSERT_TRUE(rebuilt->pet());
  EXPECT_EQ(rebuilt->pet()->name(), "rex");
  EXPECT_EQ(rebuilt->pet()->age(), 3);
  EXPECT_EQ(rebuilt->score(), 12);
  EXPECT_EQ(rebuilt->ratio(), 0.25);
  EXPECT_TRUE(rebuilt->flag());
  ASSERT_TRUE(rebuilt->pets());
  const Array& pets = *rebuilt->pets();
  ASSERT_EQ(pets.size(), 3u);
  auto first = pets[0].objectAs<Pet>();
  ASSERT_TRUE(first) << "array elements are rebuilt by their own tags";
  EXPECT_EQ(first->name(), "a");
  const Array* nested = pets[1].asArray();
  ASSERT_TRUE(nested && nested->size() == 2);
  ASSERT_TRUE((*nested)[0].objectAs<Pet>()) << "arrays nested at any depth are turned too";
  EXPECT_EQ((*nested)[0].objectAs<Pet>()->age(), 2);
  EXPECT_EQ((*nested)[1], Value(7));
  EXPECT_EQ(pets[2], Value("plain"));
  // The rebuilt record gives the same tagged form again.
  EXPECT_EQ(platform::JSONDataWithObject(Value(rebuilt->dictionaryByAddingClassInfo())), json);
}

TEST(ModelSerialisation, TheTagIsWrittenOnlyWhenAskedAndAtEveryDepth) {
  Owner owner;
  owner.setPet(MakePet("rex", 3));
  // Value() keeps the inner array an element: a braced Array of one Array
  // would be a copy of it for some compilers.
  owner.setPets(Array{MakePet("a", 1), Array{Value(Array{MakePet("deep", 9)})}});

  const Dictionary plain = owner.dictionary();
  const Dictionary tagged = owner.dictionaryByAddingClassInfo();
  EXPECT_FALSE(plain.contains(TovelAPIModelClassNameKey));
  EXPECT_FALSE(AsDictionary(plain.objectForKey("pet")).contains(TovelAPIModelClassNameKey));

  EXPECT_EQ(tagged.objectForKey(TovelAPIModelClassNameKey), Value("Owner"));
  EXPECT_EQ(AsDictionary(tagged.objectForKey("pet")).objectForKey(TovelAPIModelClassNameKey), Value("Pet"));
  const Value petsValue = tagged.objectForKey("pets");
  ASSERT_TRUE(petsValue.isArray());
  const Array& pets = *petsValue.asArray();
  EXPECT_EQ(AsDictionary(pets[0]).objectForKey(TovelAPIModelClassNameKey), Value("Pet"));
  const Value& deep = (*(*pets[1].asArray())[0].asArray())[0];
  EXPECT_EQ(AsDictionary(deep).objectForKey(TovelAPIModelClassNameKey), Value("Pet"));
  EXPECT_EQ(AsDictionary(deep).objectForKey("name"), Value("deep"));
}

TEST(ModelSerialisation, TheNotSetNumberAndNothingAreLeftOut) {
  Owner owner;  // score starts at the not-set number, title and pet unset
  Dictionary form = owner.dictionary();
  EXPECT_FALSE(form.contains("score"));
  EXPECT_FALSE(form.contains("title"));
  EXPECT_FALSE(form.contains("pet"));
  EXPECT_EQ(form.objectForKey("ratio"), Value(0.5));
  EXPECT_EQ(form.objectForKey("flag"), Value(false));

  owner.setScore(TovelAPINotSetNumber - 1);
  EXPECT_EQ(owner.dictionary().objectForKey("score"), Value(9223372036854775806LL));

  // In an array, and as an unsigned number elsewhere, the marker is a value.
  owner.setPets(Array{Value(9223372036854775807LL), MakePet("x", 1)});
  owner.setExtra(Value(9223372036854775807ULL));
  form = owner.dictionary();
  EXPECT_EQ(form.objectForKey("pets"), Value(Array{Value(9223372036854775807LL), Dictionary{{"name", "x"}, {"age", 1}}}));
  EXPECT_FALSE(form.contains("extra")) << "an unsigned not-set number is left out too";
  owner.setExtra(Value(9223372036854775808.0));
  EXPECT_TRUE(owner.dictionary().contains("extra")) << "a double near 2^63 is a real value";
}

TEST(ModelSerialisation, ValidJSONArraysAndDictionariesAreTakenAsTheyAre) {
  Owner owner;
  // A dictionary is not looked into, even when it holds a model.
  const auto inner = MakePet("hidden", 1);
  owner.setExtra(Dictionary{{"pet", inner}});
  owner.setPets(Array{1, "two", Dictionary{{"three", 3}}});
  const Dictionary form = owner.dictionaryByAddingClassInfo();
  EXPECT_EQ(AsDictionary(form.objectForKey("extra")).objectForKey("pet").objectAs<Pet>(), inner);
  EXPECT_EQ(form.objectForKey("pets"), Value(Array{1, "two", Dictionary{{"three", 3}}}));
}

TEST(ModelSerialisation, TheClassMappingBeatsTheTagAndUnknownTagsStayDictionaries) {
  struct Case {
    const char* what;
    Dictionary input;
    std::function<void(const Owner&)> check;
  };
  const std::vector<Case> cases = {
      {"class mapping without a tag", {{"pet", Dictionary{{"name", "rex"}}}},
       [](const Owner& o) { ASSERT_TRUE(o.pet()); EXPECT_EQ(o.pet()->name(), "rex"); }},
      {"class mapping over a tag naming another class",
       {{"pet", Dictionary{{"name", "rex"}, {TovelAPIModelClassNameKey, "Owner"}}}},
       [](const Owner& o) { ASSERT_TRUE(o.pet()); EXPECT_EQ(o.pet()->name(), "rex"); }},
      {"a tag naming a model class, no mapping",
       {{"extra", Dictionary{{"name", "tom"}, {TovelAPIModelClassNameKey, "Pet"}}}},
       [](const Owner& o) { ASSERT_TRUE(o.extra().objectAs<Pet>()); EXPECT_EQ(o.extra().objectAs<Pet>()->name(), "tom"); }},
      {"a tag naming no class", {{"extra", Dictionary{{"name", "tom"}, {TovelAPIModelClassNameKey, "Nobody"}}}},
       [](const Owner& o) { EXPECT_EQ(AsDictionary(o.extra()).objectForKey("name"), Value("tom")); }},
      {"no tag, no mapping", {{"extra", Dictionary{{"name", "tom"}}}},
       [](const Owner& o) { EXPECT_TRUE(o.extra().isDictionary()); }},
      {"array dictionaries only by their own tags",
       {{"pets", Array{Dictionary{{"name", "a"}}, Dictionary{{"name", "b"}, {TovelAPIModelClassNameKey, "Pet"}}}}},
       [](const Owner& o) {
         ASSERT_TRUE(o.pets());
         EXPECT_TRUE((*o.pets())[0].isDictionary());
         EXPECT_TRUE((*o.pets())[1].objectAs<Pet>());
       }},
      {"an empty array", {{"pets", Array{}}},
       [](const Owner& o) { ASSERT_TRUE(o.pets()); EXPECT_TRUE(o.pets()->empty()); }},
      {"a nested rebuild that fails leaves the property without a value",
       {{"pet", Dictionary{{"age", "old"}}}, {"title", "after"}},
       [](const Owner& o) { EXPECT_FALSE(o.pet()); EXPECT_EQ(o.title(), "after"); }},
      {"unknown keys and the tag are ignored",
       {{"nope", 1}, {TovelAPIModelClassNameKey, "Pet"}, {Value(5), "numeric key"}, {"title", "kept"}},
       [](const Owner& o) { EXPECT_EQ(o.title(), "kept"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Owner owner;
    EXPECT_TRUE(owner.updateWithDictionary(c.input));
    c.check(owner);
  }
}

TEST(ModelSerialisation, AFailingUpdateAnswersNoAndKeepsTheKeysBeforeIt) {
  struct Case {
    const char* what;
    Dictionary input;
    std::size_t errors = 1;
  };
  const std::vector<Case> cases = {
      {"null marker for a number", {{"title", "first"}, {"score", Value::null()}, {"flag", true}}},
      {"text for a number", {{"title", "first"}, {"ratio", "half"}, {"flag", true}}},
      {"number for a text", {{"title", "first"}, {"parameters", 3}, {"flag", true}}},
      // The element's own update logs its failure, then the owner's.
      {"array element whose rebuild fails",
       {{"title", "first"}, {"pets", Array{Dictionary{{"age", "x"}, {TovelAPIModelClassNameKey, "Pet"}}}}, {"flag", true}},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Owner owner;
    bool answer = true;
    auto errors = ErrorsDuring([&] { answer = owner.updateWithDictionary(c.input); });
    EXPECT_FALSE(answer);
    EXPECT_EQ(owner.title(), "first") << "keys before the failure stay applied";
    EXPECT_FALSE(owner.flag()) << "keys after the failure are not applied";
    ASSERT_EQ(errors.size(), c.errors);
    for (const auto& error : errors) EXPECT_THAT(error, ::testing::StartsWith("Error: Caught exception: "));
  }
  EXPECT_FALSE(Owner::initWithDictionary(std::make_unique<Dictionary>(Dictionary{{"score", "x"}}).get()));
}

TEST(ModelSerialisation, AMappedNameThatTheClassCannotWriteFailsTheUpdate) {
  Pet pet;
  pet.setKeyPathPropertyDictionary({{"name", "name"}, {"colour", "colour"}});
  bool answer = true;
  auto errors = ErrorsDuring([&] { answer = pet.updateWithDictionary(Dictionary{{"name", "a"}, {"colour", "red"}}); });
  EXPECT_FALSE(answer);
  EXPECT_EQ(pet.name(), "a");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], ::testing::HasSubstr("not key value coding-compliant for the key colour"));
}

TEST(ModelSerialisation, TheValidationHookMayReplaceOrRejectWithoutALog) {
  Gauge gauge;
  EXPECT_TRUE(gauge.updateWithDictionary(Dictionary{{"level", 3}}));
  EXPECT_EQ(gauge.level(), 10);
  bool answer = true;
  auto errors = ErrorsDuring([&] { answer = gauge.updateWithDictionary(Dictionary{{"label", "a"}, {"level", -1}}); });
  EXPECT_FALSE(answer);
  EXPECT_EQ(gauge.level(), 10);
  EXPECT_EQ(gauge.label(), "a");
  EXPECT_TRUE(errors.empty());
}

TEST(ModelSerialisation, OnAKeyMappedTwiceTheClassNearestTheBaseWins) {
  Descendant object;
  EXPECT_EQ(object.keyPathPropertyDictionary().objectForKey("k"), Value("alpha"));
  EXPECT_EQ(object.keyPathPropertyDictionary().objectForKey("g"), Value("gamma"));
  ASSERT_TRUE(object.updateWithDictionary(Dictionary{{"k", "value"}, {"g", "other"}}));
  EXPECT_EQ(object.alpha(), "value");
  EXPECT_FALSE(object.beta());
  object.setBeta("unseen");
  EXPECT_EQ(object.dictionary(), (Dictionary{{"k", "value"}, {"g", "other"}}));
  EXPECT_EQ(object.dictionaryByAddingClassInfo().objectForKey(TovelAPIModelClassNameKey), Value("Descendant"));
}

TEST(ModelSerialisation, TheBaseClassesMapNothing) {
  std::vector<std::shared_ptr<TovelAPIBaseModel>> objects = {std::make_shared<TovelAPIBaseModel>(),
                                                             std::make_shared<TovelAPIBaseResponseModel>()};
  for (const auto& object : objects) {
    SCOPED_TRACE(object->className());
    auto errors = ErrorsDuring([&] {
      EXPECT_TRUE(object->dictionary().empty());
      EXPECT_EQ(object->dictionaryByAddingClassInfo(), (Dictionary{{TovelAPIModelClassNameKey, object->className()}}));
      EXPECT_TRUE(object->updateWithDictionary(Dictionary{{"anything", 1}}));
      EXPECT_TRUE(object->updateWithDictionary(nullptr));
    });
    EXPECT_TRUE(errors.empty()) << "neither asks for a mapping it does not have";
  }
  // A class that declares no mapping of its own gets the base's answer.
  auto errors = ErrorsDuring([] { EXPECT_TRUE(TovelAPIEvent().dictionary().empty()); });
  EXPECT_EQ(errors, std::vector<std::string>{"Error: You must override this method!"});
}

TEST(ModelSerialisation, EmptyInputKeepsThePlainDefaults) {
  auto owner = Owner::initWithDictionary(nullptr);
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->ratio(), 0.5);
  EXPECT_EQ(owner->score(), TovelAPINotSetNumber);
  owner = Owner::initWithDictionary(std::make_unique<Dictionary>().get());
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->ratio(), 0.5);
}

TEST(ModelSerialisation, ClassesAreFoundByNameAndPropertiesByName) {
  const TovelAPIModelClass* cls = TovelAPIModelClass::named("Owner");
  ASSERT_TRUE(cls);
  EXPECT_TRUE(cls->isKindOfClass(TovelAPIBaseModel::modelClass()));
  EXPECT_TRUE(TovelAPIModelClass::named("TovelAPIDevice"));
  EXPECT_TRUE(TovelAPIModelClass::named("TovelAPIBaseResponseModel"));
  EXPECT_FALSE(TovelAPIModelClass::named("Nobody"));

  auto object = cls->newObject();
  ASSERT_TRUE(object);
  EXPECT_EQ(object->className(), "Owner");
  object->setValueForKey(Value(3), "score");
  EXPECT_EQ(object->valueForKey("score"), Value(3));
  EXPECT_EQ(object->valueForKey("flag"), Value(false));
  EXPECT_TRUE(object->valueForKey("pet").isNothing());
  EXPECT_TRUE(object->valueForKey("nope").isNothing());
  EXPECT_THROW(object->setValueForKey(Value(1), "nope"), std::invalid_argument);
}

TEST(ModelSerialisation, TheTextFormIsTheReportTime) {
  Owner owner;
  EXPECT_EQ(owner.description(), "(null)");
  owner.setParameters(Dictionary{{"sid", "x"}});
  EXPECT_EQ(owner.description(), "(null)");
  owner.setParameters(Dictionary{{"ts", 1767225600}});
  EXPECT_EQ(owner.description(), "1767225600");
  EXPECT_EQ(StringWithFormat("%@", {std::make_shared<Owner>(owner)}), "1767225600");
}
