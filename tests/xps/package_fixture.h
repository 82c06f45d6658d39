/*
 * Turns plain structs of strings into a zip archive laid out as an XPS package. A test fills a
 * Package, often through Simple, changes single fields, then calls Build for an archive it can
 * still edit or Write for a file. Build makes the content types, package relationships, sequence,
 * documents and pages from the structs, skips a part that extra names as well, and appends extra
 * last. Strings go into the markup unescaped, so a caller writes &amp; for an ampersand itself.
 */
#pragma once
// XPS packages built in memory for the package tests: documents of pages
// with chosen sizes and content boxes, relationship parts and any extra
// parts, written through the archive fixture.
#include <string>
#include <vector>

#include "xps/zip_fixture.h"

namespace pkgfix {

using zipfix::Bytes;
using zipfix::Text;

// Sizes are text and reach the markup as they stand. The unit is 1/96 inch, so the default 816 x
// 1056 is 8.5 x 11 inches or 612 x 792 points.
struct Page {
    std::string width = "816", height = "1056";
    std::string contentBox;        // attribute left out when empty
    std::string element = "FixedPage";
    std::string body;              // markup inside the FixedPage
    std::string rels;              // the page's relationships part, when not empty
};

struct Document {
    std::vector<Page> pages;
    std::string rels;
};

inline const char* kRelsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
inline const char* kFixedRep = "http://schemas.microsoft.com/xps/2005/06/fixedrepresentation";
inline const char* kCoreType = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
inline const char* kResourceType = "http://schemas.microsoft.com/xps/2005/06/required-resource";

// Both orders mean the same in XML; targetFirst is there to show whether a reader depends on Type
// coming before Target.
inline std::string Rel(const std::string& type, const std::string& target, const std::string& id,
                       bool targetFirst = false) {
    return targetFirst ? "<Relationship Target=\"" + target + "\" Type=\"" + type + "\" Id=\"" + id + "\"/>"
                       : "<Relationship Type=\"" + type + "\" Target=\"" + target + "\" Id=\"" + id + "\"/>";
}

inline std::string Rels(const std::string& body) {
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><Relationships xmlns=\"") + kRelsNs + "\">" + body +
           "</Relationships>";
}

inline std::string PageMarkup(const Page& p) {
    std::string s = "<" + p.element + " xmlns=\"http://schemas.microsoft.com/xps/2005/06\"";
    // Only a prefix at the very start counts. v1 is bound to the same namespace as the default
    // one, so v1:FixedPage names the same element; another prefix would stay undeclared.
    if (p.element.rfind("v1:", 0) == 0) s += " xmlns:v1=\"http://schemas.microsoft.com/xps/2005/06\"";
    s += " Width=\"" + p.width + "\" Height=\"" + p.height + "\"";
    if (!p.contentBox.empty()) s += " ContentBox=\"" + p.contentBox + "\"";
    s += " xml:lang=\"en-US\">" + p.body + "</" + p.element + ">";
    return s;
}

struct Package {
    std::vector<Document> documents;
    std::vector<zipfix::Entry> extra;  // further parts (or overrides by name)
    // Once this is set, Build adds no relationship for coreXml, so the caller has to list it here.
    std::string packageRels;           // replaces the generated one when set
    std::string coreXml;               // a core-properties part when set
    bool targetFirst = false;
    // Zip method of the generated parts, 8 for deflated and 0 for stored; entries in extra carry
    // their own.
    int method = 8;

    // Indexes count from 0 and names from 1: DocName(0) is Documents/1/FixedDocument.fdoc. There
    // is no leading slash, as zip entry names have none; Build puts one in front where markup
    // refers to the part.
    static std::string DocName(size_t d) { return "Documents/" + std::to_string(d + 1) + "/FixedDocument.fdoc"; }
    static std::string PageName(size_t d, size_t p) {
        return "Documents/" + std::to_string(d + 1) + "/Pages/" + std::to_string(p + 1) + ".fpage";
    }

    zipfix::Archive Build() const {
        zipfix::Archive a;
        auto add = [&](const std::string& name, const std::string& text) {
            // Whole names are compared, so a piece such as 1.fpage/[0].piece in extra does not
            // displace 1.fpage itself.
            for (const zipfix::Entry& e : extra)
                if (e.name == name) return;  // overridden
            a.entries.push_back(zipfix::MakeEntry(name, Text(text), method));
        };
        add("[Content_Types].xml",
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><Types "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"fdseq\" ContentType=\"application/vnd.ms-package.xps-fixeddocumentsequence+xml\"/>"
            "<Default Extension=\"fdoc\" ContentType=\"application/vnd.ms-package.xps-fixeddocument+xml\"/>"
            "<Default Extension=\"fpage\" ContentType=\"application/vnd.ms-package.xps-fixedpage+xml\"/>"
            "<Default Extension=\"odttf\" ContentType=\"application/vnd.ms-package.obfuscated-opentype\"/>"
            "<Default Extension=\"png\" ContentType=\"image/png\"/>"
            "<Default Extension=\"hdp\" ContentType=\"image/vnd.ms-Photo\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
            "</Types>");
        std::string rels = packageRels;
        if (rels.empty()) {
            std::string body = Rel(kFixedRep, "/FixedDocumentSequence.fdseq", "R1", targetFirst);
            if (!coreXml.empty()) body += Rel(kCoreType, "/docProps/core.xml", "R2", targetFirst);
            rels = Rels(body);
        }
        add("_rels/.rels", rels);
        if (!coreXml.empty()) add("docProps/core.xml", coreXml);
        std::string seq = "<FixedDocumentSequence xmlns=\"http://schemas.microsoft.com/xps/2005/06\">";
        for (size_t d = 0; d < documents.size(); ++d) seq += "<DocumentReference Source=\"/" + DocName(d) + "\"/>";
        add("FixedDocumentSequence.fdseq", seq + "</FixedDocumentSequence>");
        for (size_t d = 0; d < documents.size(); ++d) {
            // Page sources are relative to the document part: Pages/1.fpage in document 2 means
            // /Documents/2/Pages/1.fpage.
            std::string doc = "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\">";
            for (size_t p = 0; p < documents[d].pages.size(); ++p)
                doc += "<PageContent Source=\"Pages/" + std::to_string(p + 1) + ".fpage\"/>";
            add(DocName(d), doc + "</FixedDocument>");
            if (!documents[d].rels.empty())
                add("Documents/" + std::to_string(d + 1) + "/_rels/FixedDocument.fdoc.rels", documents[d].rels);
            for (size_t p = 0; p < documents[d].pages.size(); ++p) {
                const Page& page = documents[d].pages[p];
                add(PageName(d, p), PageMarkup(page));
                if (!page.rels.empty())
                    add("Documents/" + std::to_string(d + 1) + "/Pages/_rels/" + std::to_string(p + 1) + ".fpage.rels",
                        page.rels);
            }
        }
        for (const zipfix::Entry& e : extra) a.entries.push_back(e);
        return a;
    }

    // The first Build gives the archive, the second its bytes.
    bool Write(const std::string& path) const { return zipfix::WriteFile(path, Build().Build()); }
};

// n pages of one document, each with its own size.
inline Package Simple(int documents, int pages) {
    Package p;
    for (int d = 0; d < documents; ++d) {
        Document doc;
        for (int i = 0; i < pages; ++i) {
            Page page;
            // The size tells which page was read: document 1, page 1, counted from 0, is 411 x
            // 611. Sizes stay distinct up to ten pages a document; an eleventh would repeat the
            // first page of the next document.
            page.width = std::to_string(400 + 10 * d + i);
            page.height = std::to_string(600 + 10 * d + i);
            page.contentBox = "5,6," + std::to_string(300 + i) + "," + std::to_string(500 + i);
            doc.pages.push_back(page);
        }
        p.documents.push_back(doc);
    }
    return p;
}

}  // namespace pkgfix
