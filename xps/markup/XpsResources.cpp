// Resource dictionaries: recording, scopes, look-up and replay.
#include "markup/XpsResources.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/containers.h"
#include "markup/XpsParser.h"

// Records ----------------------------------------------------------------------------------

XGE_STATUS DictionaryUriSource::Reset() {
    // The read position lives in the record, not in the source, so rewinding needs the record and
    // is refused without one.
    if (!record_) return XGE_STATUS_REFUSED;
    record_->position = 0;
    return XGE_STATUS_SUCCESS;
}

XGE_STATUS DictionaryUriSource::Skip(uint32_t n) {
    if (!record_) return XGE_STATUS_REFUSED;
    // The position is held at or below the length, which keeps this subtraction from wrapping. A
    // skip beyond the end stops at the end and still succeeds.
    const uint32_t left = record_->length - record_->position;
    record_->position += n < left ? n : left;
    return XGE_STATUS_SUCCESS;
}

XGE_STATUS DictionaryUriSource::FillBuffer(void* out, uint32_t n, uint32_t* count) {
    uint32_t k = 0;
    if (record_ && record_->position < record_->length) {
        const uint32_t left = record_->length - record_->position;
        k = n < left ? n : left;
        std::memcpy(out, record_->buffer + record_->position, k);
        record_->position += k;
    }
    if (count) *count = k;
    // The end of the text is reported as REFUSED with a count of 0. A short read counts as
    // success: with 10 bytes left and 64 asked for, 10 are delivered.
    return k ? XGE_STATUS_SUCCESS : XGE_STATUS_REFUSED;
}

uint32_t DictionaryUriSource::GetPosition() { return record_ ? record_->position : 0; }

ResourceDictionary::ResourceDictionary(XGE_UriSource* s) : source(s) {
    // A record without a given source reads from its own buffer. The allocation may fail and leave
    // the source null, which xpsAddDictionaryTagStart checks before it uses the record.
    if (!source) source = new (std::nothrow) DictionaryUriSource(this);
}

ResourceDictionary::~ResourceDictionary() {
    std::free(buffer);
    std::free(name);
    std::free(folder);
    std::free(baseFolder);
    // The record owns its source as well as its strings, including one passed to the constructor.
    delete source;
}

bool ResourceDictionary::Append(const char* text, uint32_t n) {
    // The extra byte is for the terminating zero, which length doesn't count. The sum is formed in
    // 64 bits so that it can't wrap.
    if (uint64_t(length) + n + 1 > capacity) {
        // At least doubling: growing by the text's length alone copies a
        // long recording over and over.
        const uint64_t want = uint64_t(length) + n + 1;
        // Rounds up to 128 and adds another 128: 10 bytes into an empty buffer need 11 and get
        // 256. With a capacity of 1024 and 1030 needed this gives 1280, and the doubling below
        // raises it to 2048.
        uint64_t grown = (want + 127) / 128 * 128 + 128;
        if (grown < 2 * uint64_t(capacity)) grown = 2 * uint64_t(capacity);
        // Capacity is a 32-bit field, so growth is cut to its maximum as long as the text still
        // fits; otherwise 0 marks failure.
        if (grown > UINT32_MAX) grown = want <= UINT32_MAX ? UINT32_MAX : 0;
        if (grown == 0) return false;
        char* p = static_cast<char*>(std::realloc(buffer, size_t(grown)));
        // On failure realloc leaves the old block valid, so the recording so far is kept and still
        // owned by the record.
        if (!p) return false;
        buffer = p;
        capacity = uint32_t(grown);
    }
    std::memcpy(buffer + length, text, n);
    length += n;
    buffer[length] = 0;
    return true;
}

bool ResourceDictionary::AddTextToBuffer(const char* text) { return !text || Append(text, uint32_t(std::strlen(text))); }

// The recording is parsed again at replay, so special characters must go back in as references.
// Plain runs are appended in one piece: a<b becomes "a", "&lt;", "b".
bool ResourceDictionary::AddEscaped(const char* value) {
    if (!value) return true;
    for (const char* p = value;; ++p) {
        const char* run = p;
        while (*p && *p != '&' && *p != '<' && *p != '>' && *p != '"') ++p;
        if (p > run && !Append(run, uint32_t(p - run))) return false;
        if (!*p) return true;
        const char* ref = *p == '&' ? "&amp;" : *p == '<' ? "&lt;" : *p == '>' ? "&gt;" : "&quot;";
        if (!AddTextToBuffer(ref)) return false;
    }
}

bool ResourceDictionary::AddXmlTagStart(const char* tag, const char** attributes) {
    if (!AddTextToBuffer("<") || !AddTextToBuffer(tag) || !AddTextToBuffer(" ")) return false;
    for (int i = 0; attributes && attributes[i]; i += 2) {
        // The key becomes the record's name for look-up and is left out of the recorded text.
        if (std::strcmp(attributes[i], "x:Key") == 0) {
            SetName(attributes[i + 1]);
            continue;
        }
        if (!AddTextToBuffer(attributes[i]) || !AddTextToBuffer("=\"") || !AddEscaped(attributes[i + 1]) ||
            !AddTextToBuffer("\" "))
            return false;
    }
    return AddTextToBuffer(">\n");
}

bool ResourceDictionary::AddXmlTagEnd(const char* tag) {
    return AddTextToBuffer("</") && AddTextToBuffer(tag) && AddTextToBuffer(">\n");
}

static char* Copy(const char* s, size_t n) {
    char* c = static_cast<char*>(std::malloc(n + 1));
    if (!c) return nullptr;
    std::memcpy(c, s, n);
    c[n] = 0;
    return c;
}

void ResourceDictionary::SetName(const char* key) {
    std::free(name);
    name = key ? Copy(key, std::strlen(key)) : nullptr;
}

void ResourceDictionary::SetUriPath(const char* path) {
    std::free(folder);
    folder = nullptr;
    if (!path) return;
    const char* cut = nullptr;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') cut = p;
    // Keeps the separator: "dicts/a/main.xaml" gives "dicts/a/". A path without a separator leaves
    // the folder null, and the replay then stays in the current folder.
    if (cut) folder = Copy(path, size_t(cut - path) + 1);
}

void ResourceDictionary::SetBaseFolder(const char* f) {
    std::free(baseFolder);
    baseFolder = f ? Copy(f, std::strlen(f)) : nullptr;
}

void xpsDeleteDictionaryList(XGE_List* list) {
    if (!list) return;
    // The list holds pointers, so the records must be deleted one by one before the list itself.
    for (uint32_t i = list->Count(); i-- > 0;) {
        auto* r = *static_cast<ResourceDictionary**>(list->Get(i));
        if (!r) break;
        delete r;
    }
    delete list;
}

// Scopes ----------------------------------------------------------------------------------------

void XpsParser::xpsDictionaryPush(XGE_List* list) {
    XpsParser* root = Outermost();
    if (!root->scopes) root->scopes = new (std::nothrow) PtrStack();
    if (!root->scopes || !root->scopes->Push(list)) {
        // The list changes hands with the call: if it can't be pushed it is deleted here, and the
        // caller must not touch it again.
        xpsDeleteDictionaryList(list);
        return;
    }
    ++root->visibleScope;
}

void XpsParser::xpsDeleteCurrentDictionary() {
    XpsParser* root = Outermost();
    if (!root->scopes || root->scopes->IsEmpty()) return;
    xpsDeleteDictionaryList(static_cast<XGE_List*>(root->scopes->Pop()));
    // Undoes the increment made by xpsDictionaryPush, so the two calls must pair up.
    if (root->visibleScope > 0) --root->visibleScope;
}

void XpsParser::xpsAddDictionaryTagStart(const char* tag, const char** attributes) {
    XpsParser* root = Outermost();
    // Depth 0 means that this tag begins a new resource. Deeper tags are parts of it and are
    // appended to the same record: a brush with one child takes the depth through 1, 2, 1, 0.
    if (root->recordingDepth == 0) {
        dictionary = nullptr;
        auto* r = new (std::nothrow) ResourceDictionary();
        if (!r || !r->GetUriSource()) {
            delete r;
            xpsSetFormatError(XGE_STATUS_OUT_OF_MEMORY);
            return;
        }
        if (dictionaryBase) r->SetBaseFolder(dictionaryBase);
        if (parent && parent->dictionaryPath) r->SetUriPath(parent->dictionaryPath);
        if (!root->scopes) root->scopes = new (std::nothrow) PtrStack();
        // The top scope may be a null list, pushed before it had resources. The first resource
        // replaces it with a real list, and an empty stack gets its first list the same way.
        XGE_List* top = root->scopes && !root->scopes->IsEmpty() ? static_cast<XGE_List*>(root->scopes->Top()) : nullptr;
        if (root->scopes && !top) {
            top = new (std::nothrow) XGE_List(sizeof(ResourceDictionary*), 4, 8);
            if (top) {
                if (!root->scopes->IsEmpty()) root->scopes->Pop();
                if (!root->scopes->Push(top)) {
                    delete top;
                    top = nullptr;
                }
            }
        }
        // Once added, the record belongs to the scope's list; until then it has to be deleted on
        // failure.
        if (!top || !top->Add(&r)) {
            delete r;
            xpsSetFormatError(XGE_STATUS_OUT_OF_MEMORY);
            return;
        }
        dictionary = r;
    }
    if (dictionary) static_cast<ResourceDictionary*>(dictionary)->AddXmlTagStart(tag, attributes);
    ++root->recordingDepth;
}

void XpsParser::xpsAddDictionaryTagEnd(const char* tag) {
    XpsParser* root = Outermost();
    if (dictionary) static_cast<ResourceDictionary*>(dictionary)->AddXmlTagEnd(tag);
    if (root->recordingDepth > 0) --root->recordingDepth;
}

int XpsParser::ProcessDictionaryTag(int after) {
    // Starts the count afresh, so that the dictionary's first child opens a record of its own.
    if (!after) Outermost()->recordingDepth = 0;
    return 0;
}

int XpsParser::ProcessDictionaryAttr(const char* name, const char* value) {
    if (name && std::strncmp(name, "Source", 6) == 0) return ProcessDictionarySource(value);
    return 0;
}

// A dictionary in another part or file: its resources are recorded into the
// current scope, with its folder as their base. A dictionary already being
// loaded is not loaded again.
int XpsParser::ProcessDictionarySource(const char* uri) {
    XpsParser* root = Outermost();
    if (!uri || !*uri || root->loadingCount >= XPS_MAX_REPLAY_DEPTH) return 0;
    std::string base;
    if (instance && instance->fromPackage) {
        if (char* part = ResourcePartName(uri)) {
            base.assign(part, std::strrchr(part, '/') + 1);
            std::free(part);
        }
    } else if (const char* slash = std::strrchr(uri, '/')) {
        base.assign(uri, size_t(slash - uri) + 1);
    }
    // Without a folder of its own the dictionary takes the page's.
    if (base.empty() && instance && instance->partName) {
        // Cut after the last slash: "/Documents/1/Pages/1.fpage" leaves "/Documents/1/Pages/". A
        // name without a slash leaves the base empty, and dictionaryBase is then null.
        base = instance->partName;
        base.erase(base.rfind('/') == std::string::npos ? 0 : base.rfind('/') + 1);
    }
    char* path = FindResourceFile(uri, "XGE_DICTDIR");
    if (!path) return 0;
    // The paths on the loading stack are those of the dictionaries being read right now. Finding
    // this one there means that it includes itself, directly or through others, and it is skipped
    // without an error.
    for (int i = 0; i < root->loadingCount; ++i) {
        if (std::strcmp(root->loading[i], path) == 0) {
            std::free(path);
            return 0;
        }
    }
    XGE_UriSource* src = CreateUriSource(path);
    if (!src) {
        std::free(path);
        return 0;
    }
    char* savedBase = dictionaryBase;
    dictionaryBase = base.empty() ? nullptr : strdup(base.c_str());
    dictionaryPath = path;
    // The stack borrows the path, which is why the entry is dropped before the string is freed
    // below.
    root->loading[root->loadingCount++] = path;
    const int r = ParseSource(src, false, false, XPS_STATE_ROOT);
    --root->loadingCount;
    dictionaryPath = nullptr;
    std::free(dictionaryBase);
    // The nested base was a copy made for this load and is freed; the pointer saved earlier is put
    // back for the rest of the outer dictionary.
    dictionaryBase = savedBase;
    delete src;
    std::free(path);
    return r < 0 ? -1 : 0;
}

int XpsParser::ProcessEndDictionary() {
    dictionary = nullptr;
    return 0;
}

// Look-up and replay --------------------------------------------------------------------------------

ResourceDictionary* XpsParser::xpsFindResourceDictionary(const char* key, int* scope) {
    XpsParser* root = Outermost();
    if (!key || !*key || !root->scopes) return nullptr;
    const int count = root->scopes->Count();
    // The scope argument works both ways: it gives the outermost-bound search its starting point
    // and returns the scope of the hit. Without it the search begins at the innermost scope.
    int start = scope ? *scope : count - 1;
    if (start > count - 1) start = count - 1;
    for (int i = start; i >= 0; --i) {
        auto* list = static_cast<XGE_List*>(root->scopes->Get(i));
        if (!list) continue;
        // Lists are walked from the end, so of two resources with the same key in one scope the
        // later one wins, and an inner scope hides an outer one.
        for (uint32_t k = list->Count(); k-- > 0;) {
            auto* r = *static_cast<ResourceDictionary**>(list->Get(k));
            if (!r) break;
            if (r->name && std::strcmp(r->name, key) == 0) {
                if (scope) *scope = i;
                return r;
            }
        }
    }
    return nullptr;
}

int XpsParser::xpsPlayResourceDictionary(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (*p && *p != ' ' && *p != '\t') ++p;
    while (*p == ' ' || *p == '\t') ++p;
    const size_t n = std::strlen(p);
    if (n < 2) return 0;
    char* key = static_cast<char*>(std::malloc(n));
    if (!key) return 0;
    // Drops the last character, the closing brace. For "{StaticResource b3}" the text at p is
    // "b3}" with n = 3, so two characters are copied and the key is "b3".
    std::memcpy(key, p, n - 1);
    key[n - 1] = 0;
    XpsParser* root = Outermost();
    int scope = root->visibleScope;
    ResourceDictionary* r = xpsFindResourceDictionary(key, &scope);
    std::free(key);
    // A record is never replayed inside itself; replays nest and add up only so far.
    if (!r || r->replaying || root->replayDepth >= XPS_MAX_REPLAY_DEPTH || root->replayBudget <= 0) return 0;
    // The budget is not given back after the replay, unlike the depth. It bounds the total work:
    // ten nested levels that each refer twice to the next would reach 1024 replays without ever
    // being deep.
    --root->replayBudget;
    ++root->replayDepth;
    r->replaying = true;
    void* savedDictionary = dictionary;
    const int savedScope = root->visibleScope;
    char* savedBase = dictionaryBase;
    dictionaryBase = r->baseFolder;
    dictionary = r;
    // While the record is replayed, look-ups start at the scope where it was found, so it can't
    // pick up resources from scopes further in.
    root->visibleScope = scope;
    // A resource of a dictionary file is replayed in that file's folder.
    char cwd[4096];
    // The working directory belongs to the whole process. It is changed only if the old one could
    // be read, so that there is a way back; if not, the replay runs where it is.
    const bool moved = r->folder && getcwd(cwd, sizeof cwd) && chdir(r->folder) == 0;
    ParseSource(r->GetUriSource(), false, false);
    if (moved && chdir(cwd) != 0) xpsSetFormatError(XGE_STATUS_REFUSED);
    root->visibleScope = savedScope;
    // The base was borrowed from the record, so the saved pointer is restored without freeing.
    dictionaryBase = savedBase;
    dictionary = savedDictionary;
    r->replaying = false;
    --root->replayDepth;
    return 0;
}

int XpsParser::ReplayResource(const char* text, int32_t s) {
    // The pushed state tells the nested parse what kind of element to expect. It is popped whether
    // or not the key was found, which keeps the state stack balanced.
    xpsStatePush(s);
    xpsPlayResourceDictionary(text);
    xpsStatePop();
    return 0;
}
