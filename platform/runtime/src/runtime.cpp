#include <platform/runtime/runtime.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>

namespace platform {

struct RuntimeSelector {
  std::string name;
};

struct RuntimeMethod {
  SEL name;
  std::atomic<IMP> imp;
  // The signature the entry was added with; replacements keep it.
  std::type_index signature;
};

struct RuntimeClass {
  std::string name;
  Class superclass;
  // Guarded by the registry's lock. Entries are never removed, so a Method
  // handed out stays valid.
  std::unordered_map<SEL, std::unique_ptr<RuntimeMethod>> methods;
};

namespace {

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// The process's one class table. It is made on first use and never destroyed,
// so that code running in static initialisers and destructors of any library
// (a kit installing hooks as it loads) finds it alive.
struct Registry {
  std::shared_mutex lock;
  std::unordered_map<std::string, std::unique_ptr<RuntimeClass>, StringHash, std::equal_to<>> classes;

  std::mutex selectorLock;
  std::unordered_map<std::string, std::unique_ptr<RuntimeSelector>, StringHash, std::equal_to<>> selectors;

  static Registry& shared() {
    static Registry* registry = new Registry;
    return *registry;
  }
};

// The entry for `sel` in the chain from `cls`; the caller holds the lock.
RuntimeMethod* findLocked(Class cls, SEL sel) {
  for (Class c = cls; c != nullptr; c = c->superclass) {
    auto it = c->methods.find(sel);
    if (it != c->methods.end()) return it->second.get();
  }
  return nullptr;
}

}  // namespace

SEL sel_registerName(std::string_view name) {
  if (name.empty()) return nullptr;
  Registry& registry = Registry::shared();
  std::lock_guard guard(registry.selectorLock);
  auto it = registry.selectors.find(name);
  if (it == registry.selectors.end()) {
    it = registry.selectors
             .emplace(std::string(name), std::make_unique<RuntimeSelector>(RuntimeSelector{std::string(name)}))
             .first;
  }
  return it->second.get();
}

std::string sel_getName(SEL sel) { return sel != nullptr ? sel->name : std::string(); }

Class registerClass(std::string_view name, Class superclass) {
  if (name.empty()) return nullptr;
  Registry& registry = Registry::shared();
  std::unique_lock guard(registry.lock);
  auto it = registry.classes.find(name);
  if (it != registry.classes.end()) {
    return it->second->superclass == superclass ? it->second.get() : nullptr;
  }
  auto cls = std::make_unique<RuntimeClass>();
  cls->name = std::string(name);
  cls->superclass = superclass;
  Class result = cls.get();
  registry.classes.emplace(cls->name, std::move(cls));
  return result;
}

Class objc_getClass(std::string_view name) {
  Registry& registry = Registry::shared();
  std::shared_lock guard(registry.lock);
  auto it = registry.classes.find(name);
  return it != registry.classes.end() ? it->second.get() : nullptr;
}

// A class's name and superclass are set once, before the class is handed out,
// so they are read without the lock.
Class class_getSuperclass(Class cls) { return cls != nullptr ? cls->superclass : nullptr; }

std::string class_getName(Class cls) { return cls != nullptr ? cls->name : std::string(); }

bool class_isSubclassOfClass(Class cls, Class ancestor) {
  if (ancestor == nullptr) return false;
  for (Class c = cls; c != nullptr; c = c->superclass) {
    if (c == ancestor) return true;
  }
  return false;
}

Class object_getClass(const RuntimeObject* object) {
  return object != nullptr ? object->objectClass() : nullptr;
}

Method class_getInstanceMethod(Class cls, SEL sel) {
  if (cls == nullptr || sel == nullptr) return nullptr;
  Registry& registry = Registry::shared();
  std::shared_lock guard(registry.lock);
  return findLocked(cls, sel);
}

bool class_respondsToSelector(Class cls, SEL sel) { return class_getInstanceMethod(cls, sel) != nullptr; }

SEL method_getName(Method method) { return method != nullptr ? method->name : nullptr; }

IMP method_getImplementation(Method method) {
  return method != nullptr ? method->imp.load(std::memory_order_acquire) : nullptr;
}

IMP method_setImplementation(Method method, IMP imp) {
  if (method == nullptr || imp == nullptr) return nullptr;
  return method->imp.exchange(imp, std::memory_order_acq_rel);
}

namespace runtime_internal {

bool addMethod(Class cls, SEL sel, IMP imp, const std::type_info& signature) {
  if (cls == nullptr || sel == nullptr || imp == nullptr) return false;
  Registry& registry = Registry::shared();
  std::unique_lock guard(registry.lock);
  if (cls->methods.contains(sel)) return false;
  cls->methods.emplace(sel, std::unique_ptr<RuntimeMethod>(new RuntimeMethod{sel, imp, std::type_index(signature)}));
  return true;
}

IMP lookUpImplementation(Class cls, SEL sel, const std::type_info& signature) {
  if (cls == nullptr || sel == nullptr) return nullptr;
  Registry& registry = Registry::shared();
  std::shared_lock guard(registry.lock);
  RuntimeMethod* method = findLocked(cls, sel);
  if (method == nullptr || method->signature != std::type_index(signature)) return nullptr;
  return method->imp.load(std::memory_order_acquire);
}

}  // namespace runtime_internal

Class RuntimeObject::runtimeClass() {
  static const Class root = registerClass("NSObject", nullptr);
  return root;
}

RuntimeObject::RuntimeObject(Class cls) : class_(cls != nullptr ? cls : runtimeClass()) {}

RuntimeObject::~RuntimeObject() = default;

std::string RuntimeObject::className() const { return class_getName(class_); }

}  // namespace platform
