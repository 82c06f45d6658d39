#pragma once
// Registries of factory functions held in an XGE_List of function pointers,
// created by the first registration. The newest registration is asked first;
// a factory registered twice keeps its one entry and position.
#include <new>

#include "core/containers.h"

template <typename Factory>
Factory* XGE_RegisterFactory(XGE_List*& registry, Factory factory) {
    if (!registry) {
        registry = new (std::nothrow) XGE_List(sizeof(Factory), 2, 4);
        if (!registry) return nullptr;
    }
    for (void* p = registry->GetFirst(); p; p = registry->GetNext(p)) {
        auto* entry = static_cast<Factory*>(p);
        if (*entry == factory) return entry;
    }
    return static_cast<Factory*>(registry->InsertAt(0, &factory));
}

// The first non-null object a registered factory makes for arg; null when
// there is no registry or every factory declines.
template <typename Factory, typename Arg>
auto XGE_AskFactories(const XGE_List* registry, Arg arg) -> decltype((*static_cast<Factory*>(nullptr))(arg)) {
    if (!registry) return nullptr;
    for (void* p = registry->GetFirst(); p; p = registry->GetNext(p)) {
        Factory factory = *static_cast<Factory*>(p);
        if (!factory) continue;
        if (auto made = factory(arg)) return made;
    }
    return nullptr;
}

inline void XGE_ClearRegistry(XGE_List*& registry) {
    delete registry;
    registry = nullptr;
}
