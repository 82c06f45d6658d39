#pragma once
// Registry of host plug-in records. Each registered record is a private heap
// copy whose address never changes while it stays registered, so plug-in
// sources and outputs can keep a pointer to it.
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/containers.h"
#include "io/XGE_PluginInfo.h"

template <typename Record, uint16_t kType>
class XGE_PluginRegistry {
  public:
    // 0 for a null record, a wrong type or a size below the record's; a record
    // with a registered name replaces that one in place.
    int Register(const Record* record) {
        if (!record || record->recordType != kType || record->recordSize < sizeof(Record)) return 0;
        if (Record* existing = Find(record)) {
            std::memcpy(existing, record, sizeof(Record));
            return 1;
        }
        if (!list_) {
            list_ = new (std::nothrow) XGE_List(sizeof(Record*), 2, 4);
            if (!list_) return 0;
        }
        auto* copy = static_cast<Record*>(std::malloc(sizeof(Record)));
        if (!copy) return 0;
        std::memcpy(copy, record, sizeof(Record));
        if (!list_->Add(&copy)) {
            std::free(copy);
            return 0;
        }
        return 1;
    }

    // The registered record with the same name, or null.
    Record* Find(const Record* record) const {
        if (!record || !list_) return nullptr;
        for (void* p = list_->GetFirst(); p; p = list_->GetNext(p)) {
            Record* r = *static_cast<Record**>(p);
            if (std::strncmp(r->name, record->name, XGE_PLUGIN_NAME_LENGTH) == 0) return r;
        }
        return nullptr;
    }

    int Unregister(const Record* record) {
        Record* r = Find(record);
        if (!r) return 0;
        for (void* p = list_->GetFirst(); p; p = list_->GetNext(p)) {
            if (*static_cast<Record**>(p) == r) {
                list_->Remove(static_cast<const void*>(p));
                break;
            }
        }
        std::free(r);
        return 1;
    }

    void Clear() {
        if (!list_) return;
        for (void* p = list_->GetFirst(); p; p = list_->GetNext(p)) std::free(*static_cast<Record**>(p));
        delete list_;
        list_ = nullptr;
    }

    // Calls fn(record) in registration order until it answers true; answers that record.
    template <typename Fn>
    Record* FindFirst(Fn fn) const {
        if (!list_) return nullptr;
        for (void* p = list_->GetFirst(); p; p = list_->GetNext(p)) {
            Record* r = *static_cast<Record**>(p);
            if (fn(r)) return r;
        }
        return nullptr;
    }

    bool Exists() const { return list_ != nullptr; }

  private:
    XGE_List* list_ = nullptr;
};
