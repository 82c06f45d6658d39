// Fuzzed bytes as the relationships, sequence, FixedDocument,
// page-relationships and core-properties parts of a generated package (the
// input split at "||"), which is opened, walked, signed and saved into a
// scratch folder. Nothing outside that folder may change.
#define _FILE_OFFSET_BITS 64  // readdir of 64-bit inode numbers on 32-bit builds
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_main.h"
#include "support/support.h"
#include "io/XGE_UriSource.h"
#include "package/XpsFixedDocument.h"
#include "package/XpsPackage.h"
#include "xps/zip_fixture.h"

namespace {

// Opens an in-memory archive in which the five split pieces sit under fixed names, beside two
// pages and a resource that are the same for each input. A missing or empty piece is filled from
// kDefaults, so an input can damage one part while the others still lead the package to its pages.
// Root makes one scratch tree per process. The package lives in an inner scope, because its
// destructor has to run before the tree is checked.
const std::string& Root() {
    static const std::string root = [] {
        // mkdtemp overwrites the X characters in place, so the template has to be a writable
        // array, not a pointer to a literal.
        char tmpl[] = "/tmp/xps_package_fuzz_XXXXXX";
        const char* d = mkdtemp(tmpl);
        std::string r = d ? d : "/tmp/xps_package_fuzz";
        // With two nested levels, a name that climbs one or two steps out of b still lands inside
        // the tree, where the closing checks look.
        std::system(("mkdir -p '" + r + "/a/b'").c_str());
        return r;
    }();
    // Registered after root is constructed, so at exit the handler runs before root is destroyed
    // and can still read it. Being static, it is registered once, however often Root is called.
    static const int cleanup = std::atexit([] { std::system(("rm -rf '" + Root() + "'").c_str()); });
    (void)cleanup;
    return root;
}

// Entry i is the fallback for the archive entry named kNames[i], so the two arrays must keep the
// same order and length.
const char* const kDefaults[] = {
    ("<Relationships><Relationship Type=\"http://schemas.microsoft.com/xps/2005/06/fixedrepresentation\" "
     "Target=\"/FixedDocumentSequence.fdseq\" Id=\"R1\"/><Relationship Type=\"http://schemas.openxmlformats.org/"
     "package/2006/relationships/metadata/core-properties\" Target=\"/docProps/core.xml\" Id=\"R2\"/></Relationships>"),
    "<FixedDocumentSequence><DocumentReference Source=\"Documents/1/FixedDocument.fdoc\"/></FixedDocumentSequence>",
    "<FixedDocument><PageContent Source=\"Pages/1.fpage\"/><PageContent Source=\"Pages/2.fpage\"/></FixedDocument>",
    ("<Relationships><Relationship Type=\"http://schemas.microsoft.com/xps/2005/06/required-resource\" "
     "Target=\"../Resources/f.odttf\" Id=\"R1\"/></Relationships>"),
    "<cp:coreProperties xmlns:dc=\"urn:dc\"><dc:title>T</dc:title></cp:coreProperties>",
};
const char* const kNames[] = {"_rels/.rels", "FixedDocumentSequence.fdseq", "Documents/1/FixedDocument.fdoc",
                              "Documents/1/Pages/_rels/1.fpage.rels", "docProps/core.xml"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (64u << 10)) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    // At most five pieces are taken: "a||b" cuts at 1 and resumes at 3, giving "a" and "b".
    // Whatever follows a fifth separator is dropped.
    for (size_t at = 0; parts.size() < 5;) {
        const size_t cut = input.find("||", at);
        if (cut == std::string::npos) {
            parts.push_back(input.substr(at));
            break;
        }
        parts.push_back(input.substr(at, cut - at));
        at = cut + 2;
    }
    zipfix::Archive a;
    for (size_t i = 0; i < 5; ++i) {
        // For the input "||X" the first piece is empty, so the package relationships come from
        // kDefaults and X becomes the sequence part.
        const std::string text = i < parts.size() && !parts[i].empty() ? parts[i] : kDefaults[i];
        a.entries.push_back(zipfix::MakeEntry(kNames[i], zipfix::Text(text), i % 2 ? 8 : 0));
    }
    a.entries.push_back(zipfix::MakeEntry("Documents/1/Pages/1.fpage",
                                          zipfix::Text("<FixedPage Width=\"100\" Height=\"200\"/>"), 8));
    a.entries.push_back(zipfix::MakeEntry("Documents/1/Pages/2.fpage",
                                          zipfix::Text("<v1:FixedPage Width=\"nan\" Height=\"1e38\"/>"), 0));
    a.entries.push_back(zipfix::MakeEntry("Documents/1/Resources/f.odttf", zipfix::Pattern(100), 8));
    const zipfix::Bytes archive = a.Build();
    auto copy = fuzz::ExactCopy(archive.data(), archive.size());
    Memory_UriSource src(copy.get(), static_cast<uint32_t>(archive.size()));
    const std::string temp = Root() + "/a/b";
    {
        XpsPackage pkg(&src, temp.c_str(), nullptr);
        if (pkg.isOpened()) {
            // The input can list many documents and pages, so the walk stops at 8 of each, 64
            // pages in total.
            for (int d = 0; d < pkg.getNumberDocuments() && d < 8; ++d) {
                for (int p = 0; p < pkg.getNumberPages(d) && p < 8; ++p) {
                    pkg.getFixedPageProperties(d, p);
                    XpsFixedPage* page = pkg.getSequence()->getDocument(d)->getPage(p);
                    page->createResourceList();
                    page->extractResources();
                }
            }
            pkg.getCoreProperties();
            // The tmpfile stream vanishes at fclose, so signing leaves no output to clear up; if
            // none can be opened, signing is skipped.
            if (FILE* f = tmpfile()) {
                pkg.signDocuments(f, -1);
                std::fclose(f);
            }
            pkg.addRel("urn:t", "/x", nullptr);
            pkg.removePages(0, 0, 1);
            const std::string out = temp + "/out.xps";
            pkg.saveAs(out.c_str(), nullptr);
            // out.xps lies inside the checked tree, so it has to be gone before the checks run.
            std::remove(out.c_str());
        }
    }
    // The package's folder is gone; the scratch tree is as it was.
    if (!support::OnlyHolds(Root(), "a") || !support::OnlyHolds(Root() + "/a", "b") || !support::OnlyHolds(temp, ""))
        __builtin_trap();
    return 0;
}
