// The device's object runtime: classes, their instance-method tables and
// message dispatch, as far as the kits need them.
//
// A class has a name, an optional superclass and a table of instance methods
// keyed by selector (an interned operation name such as "viewWillAppear:").
// Each entry holds an implementation (IMP), which a caller may replace at any
// time; message dispatch looks the implementation up through the receiver's
// class chain at the moment of the call, so a replacement is reached by every
// later call, on every class that inherits the entry.
//
// Implementations are plain functions taking the receiver and the selector
// first, then the operation's arguments:
//
//   void menuWillAppear(platform::id self, platform::SEL _cmd, bool animated);
//
// IMP is a generic function pointer, as on the device: it is stored and
// replaced without its signature, and cast back to the right one where it is
// called (callIMP). class_addMethod records each entry's signature, and
// sendMessage / sendSuperMessage refuse a call whose argument types differ from
// it instead of calling through the wrong type. A replacement through
// method_setImplementation must keep the entry's signature: the runtime cannot
// check an erased IMP.
//
//   platform::Class cls = platform::registerClass("Menu", platform::RuntimeObject::runtimeClass());
//   platform::class_addMethod(cls, platform::sel_registerName("viewWillAppear:"), &menuWillAppear);
//   platform::sendMessage<bool>(menu, platform::sel_registerName("viewWillAppear:"), true);
//
// Classes, selectors and method entries are never removed: a Class, SEL or
// Method stays valid for the life of the process, and the process has one class
// table, held by this library.
//
// Thread-safe: every function may be called from any thread. The tables are
// guarded by a reader-writer lock and an entry's implementation is atomic, so a
// lookup or a dispatch that races with a replacement (hooks installed while a
// library loads) sees either the old or the new implementation, never a torn
// one. Dispatch calls the implementation after releasing the lock, so an
// implementation may itself use the runtime.
#pragma once

#include <string>
#include <string_view>
#include <typeindex>
#include <type_traits>
#include <typeinfo>

#include <platform/foundation/value.h>

namespace platform {

struct RuntimeClass;
struct RuntimeSelector;
struct RuntimeMethod;
class RuntimeObject;

// A class of the runtime.
using Class = RuntimeClass*;
// An interned operation name: two selectors of the same name are the same
// pointer, so they compare with ==.
using SEL = const RuntimeSelector*;
// One instance-method entry of one class.
using Method = RuntimeMethod*;
// An implementation with its signature erased; see callIMP.
using IMP = void (*)();
// A receiver of messages.
using id = RuntimeObject*;

// Root of the objects that the runtime dispatches on: each knows its class.
// The root class of the runtime is "NSObject" (RuntimeObject::runtimeClass()),
// which answers no operation of its own.
class RuntimeObject : public Object {
 public:
  // The root class "NSObject".
  static Class runtimeClass();

  // An object of `cls`; without a class (nullptr), an object of the root class.
  explicit RuntimeObject(Class cls);
  ~RuntimeObject() override;

  // The runtime class that dispatch starts from.
  Class objectClass() const { return class_; }
  // The runtime class's name.
  std::string className() const override;

 private:
  Class class_;
};

// Selectors. An empty name gives nullptr.
SEL sel_registerName(std::string_view name);
std::string sel_getName(SEL sel);  // empty for nullptr

// Classes.
//
// registerClass makes the class `name` with `superclass` (nullptr: a new root
// class) and answers it. Registering a name again answers the class already
// made when its superclass is the same, and nullptr when it differs; an empty
// name gives nullptr.
Class registerClass(std::string_view name, Class superclass);
Class objc_getClass(std::string_view name);  // nullptr when no class has the name
Class class_getSuperclass(Class cls);        // nullptr for a root class or nullptr
std::string class_getName(Class cls);        // empty for nullptr
// Whether `cls` is `ancestor` or inherits from it.
bool class_isSubclassOfClass(Class cls, Class ancestor);
Class object_getClass(const RuntimeObject* object);  // nullptr for nullptr

// The class's own entry for `sel` or, when it has none, the entry of the
// nearest base class that has one; nullptr when no class in the chain answers
// `sel` (or for a null class or selector).
Method class_getInstanceMethod(Class cls, SEL sel);
// Whether an object of `cls` answers `sel`.
bool class_respondsToSelector(Class cls, SEL sel);

// The entry's selector and current implementation (nullptr for nullptr).
SEL method_getName(Method method);
IMP method_getImplementation(Method method);
// Replaces the entry's implementation and answers the previous one. A null
// method or implementation replaces nothing and answers nullptr; an entry's
// implementation is never null, so nullptr always means "nothing replaced".
IMP method_setImplementation(Method method, IMP imp);

namespace runtime_internal {
bool addMethod(Class cls, SEL sel, IMP imp, const std::type_info& signature);
// The implementation that a call of `sel` with `signature` reaches, starting at
// `cls`: nullptr when no class in the chain answers `sel`, or when the entry
// found has another signature.
IMP lookUpImplementation(Class cls, SEL sel, const std::type_info& signature);

template <class... Params>
using Function = void (*)(id, SEL, Params...);
}  // namespace runtime_internal

// The generic form of a typed implementation.
template <class... Params>
IMP toIMP(void (*function)(id, SEL, Params...)) {
  return reinterpret_cast<IMP>(function);
}

// Calls `imp` as an implementation taking Params after the receiver and the
// selector; the caller names Params, which must be the implementation's own.
// Answers false, calling nothing, when `imp` is nullptr.
//
//   platform::callIMP<bool>(savedWillAppear, self, _cmd, animated);
template <class... Params>
bool callIMP(IMP imp, id receiver, SEL sel, std::type_identity_t<Params>... args) {
  if (imp == nullptr) return false;
  reinterpret_cast<runtime_internal::Function<Params...>>(imp)(receiver, sel, args...);
  return true;
}

// Adds the class's own entry for `sel`. Answers false, adding nothing, for a
// null class, selector or implementation, and when the class already has its
// own entry for `sel` (an inherited entry does not count: adding one overrides
// it). The entry's signature is the function's.
template <class... Params>
bool class_addMethod(Class cls, SEL sel, void (*function)(id, SEL, Params...)) {
  return runtime_internal::addMethod(cls, sel, toIMP(function),
                                     typeid(runtime_internal::Function<Params...>));
}

// Sends `sel` with arguments of types Params (named by the caller) to
// `receiver`, looking the implementation up from the receiver's class at the
// time of the call. Answers true when an implementation ran, and false, calling
// nothing, when the receiver is nullptr, when no class in its chain answers
// `sel`, or when the entry's signature is not (id, SEL, Params...).
//
//   platform::sendMessage<>(controller, platform::sel_registerName("viewDidLoad"));
//   platform::sendMessage<bool>(controller, platform::sel_registerName("viewWillAppear:"), true);
template <class... Params>
bool sendMessage(id receiver, SEL sel, std::type_identity_t<Params>... args) {
  if (receiver == nullptr) return false;
  IMP imp = runtime_internal::lookUpImplementation(object_getClass(receiver), sel,
                                                   typeid(runtime_internal::Function<Params...>));
  return callIMP<Params...>(imp, receiver, sel, args...);
}

// A call of the base operation from an implementation of `cls`: like
// sendMessage, but the lookup starts at cls's superclass, whatever the
// receiver's own class. Answers false, calling nothing, when no base class
// answers `sel` (also for a root class).
//
//   platform::sendSuperMessage<bool>(MenuController::runtimeClass(), self, _cmd, animated);
template <class... Params>
bool sendSuperMessage(Class cls, id receiver, SEL sel, std::type_identity_t<Params>... args) {
  if (receiver == nullptr) return false;
  IMP imp = runtime_internal::lookUpImplementation(class_getSuperclass(cls), sel,
                                                   typeid(runtime_internal::Function<Params...>));
  return callIMP<Params...>(imp, receiver, sel, args...);
}

}  // namespace platform
