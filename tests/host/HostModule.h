#pragma once

// The built module opened with the entry points a Linux host calls, for the
// tests that talk to its factory and classes directly.

#include "HostRig.h"

#include <pluginterfaces/base/ipluginbase.h>

#include <dlfcn.h>

#include <array>
#include <cstring>

namespace ostrel::hosttest
{
using ClassBytes = std::array<unsigned char, 16>;

// A class ID of this plug-in: eight given bytes, then the manufacturer and plug-in codes.
inline ClassBytes classId (std::initializer_list<unsigned char> head)
{
    ClassBytes id {};
    std::copy (head.begin(), head.end(), id.begin());
    const char* codes = "OstlOkdv";
    std::memcpy (id.data() + 8, codes, 8);
    return id;
}

inline const ClassBytes componentClassId  = classId ({ 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB });
inline const ClassBytes controllerClassId = classId ({ 0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0xAB, 0xCD });

struct Module
{
    void* handle = nullptr;
    Steinberg::IPluginFactory* factory = nullptr;

    Module()
    {
        handle = dlopen (bundleBinary().getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        if (auto entry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry")))
            entry (handle);
        if (auto get = reinterpret_cast<Steinberg::IPluginFactory* (*)()> (dlsym (handle, "GetPluginFactory")))
            factory = get();
    }

    ~Module()
    {
        if (factory != nullptr)
            factory->release();
        if (handle != nullptr)
        {
            if (auto exitFn = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
                exitFn();
            dlclose (handle);
        }
    }

    template <typename Interface>
    Interface* query (const Steinberg::TUID iid)
    {
        void* obj = nullptr;
        if (factory == nullptr || factory->queryInterface (iid, &obj) != Steinberg::kResultOk)
            return nullptr;
        return static_cast<Interface*> (obj);
    }

    // A new instance of one of the module's classes, or null.
    template <typename Interface>
    Interface* create (const ClassBytes& cid, const Steinberg::TUID iid)
    {
        void* obj = nullptr;
        if (factory == nullptr
            || factory->createInstance (reinterpret_cast<Steinberg::FIDString> (cid.data()), iid, &obj) != Steinberg::kResultOk)
            return nullptr;
        return static_cast<Interface*> (obj);
    }
};
} // namespace ostrel::hosttest
