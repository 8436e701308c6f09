// A module that registers one class from its static initialiser, as host modules do.
#include "host/ObjBase.h"

#include <string>

namespace {

struct Greeter {
    std::string greeting = "hello from the module";
};

std::shared_ptr<void> token = Framework::GetObjBase()->registerClass(
    L"zyntestmodule.dll@Test.Greeter", [] { return static_cast<void*>(new Greeter); },
    [](void* object) { delete static_cast<Greeter*>(object); });

} // namespace

// Lets the test read the object without sharing a header with it.
extern "C" __attribute__((visibility("default"))) const char* zynTestGreeting(void* greeter)
{
    return static_cast<Greeter*>(greeter)->greeting.c_str();
}
