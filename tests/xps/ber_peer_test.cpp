// Certificates made by openssl, read as BER trees and compared entry by entry
// with `openssl asn1parse`: nesting depth, length, form, type and value.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cert_fixture.h"
#include "io/XGE_UriSource.h"
#include "sign/ber.h"

namespace {

std::string TypeName(const berEntry* e) {
    static const std::map<int, std::string> names = {
        {1, "BOOLEAN"},     {2, "INTEGER"},         {3, "BIT STRING"}, {4, "OCTET STRING"},
        {5, "NULL"},        {6, "OBJECT"},          {12, "UTF8STRING"}, {16, "SEQUENCE"},
        {17, "SET"},        {19, "PRINTABLESTRING"}, {22, "IA5STRING"}, {23, "UTCTIME"},
        {24, "GENERALIZEDTIME"},
    };
    static const char* classes[] = {"univ", "appl", "cont", "priv"};
    if (e->Class() != BER_CLASS_UNIVERSAL) return std::string(classes[e->Class()]) + " [ " + std::to_string(e->Tag()) + " ]";
    auto it = names.find(e->Tag());
    return it == names.end() ? "tag " + std::to_string(e->Tag()) : it->second;
}

// The name openssl gives a dotted identifier.
std::string OidName(const berObjectId* oid) {
    static std::map<std::string, std::string> cache;
    std::string dotted;
    for (int i = 0; i < oid->count; ++i) dotted += (i ? "." : "") + std::to_string(oid->arcs[i]);
    auto it = cache.find(dotted);
    if (it != cache.end()) return it->second;
    const std::string out = certs::Shell("openssl asn1parse -genstr OID:" + dotted);
    const size_t colon = out.rfind(':');
    std::string name = colon == std::string::npos ? "?" : out.substr(colon + 1);
    while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
    return cache[dotted] = name;
}

std::string Hex(const uint8_t* p, uint32_t n) {
    std::string s;
    char b[3];
    for (uint32_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X", p[i]);
        s += b;
    }
    return s;
}

// One line per entry in document order: "d=<depth> l=<length> <cons|prim>: <type>[ :value]".
void Dump(const berEntry* e, int depth, std::vector<std::string>* lines) {
    for (; e; e = e->Next()) {
        std::ostringstream o;
        o << "d=" << depth << " l=" << e->Length() << " " << (e->IsConstructed() ? "cons" : "prim") << ": "
          << TypeName(e);
        if (auto* s = dynamic_cast<const berString*>(e->Value()); s && s->text) o << " :" << s->text;
        if (auto* oid = dynamic_cast<const berObjectId*>(e->Value())) o << " :" << OidName(oid);
        if (auto* i = dynamic_cast<const berInteger*>(e->Value()); i && e->Length() <= 4) {
            char b[16];
            std::snprintf(b, sizeof b, "%X", static_cast<unsigned>(i->value));
            o << " :" << (std::strlen(b) % 2 ? "0" : "") << b;
        }
        if (auto* t = dynamic_cast<const berUtcTime*>(e->Value())) {
            char b[32];
            std::snprintf(b, sizeof b, "%02d%02d%02d%02d%02d%02dZ", t->time.tm_year % 100, t->time.tm_mon + 1,
                          t->time.tm_mday, t->time.tm_hour, t->time.tm_min, t->time.tm_sec);
            o << " :" << b;
        }
        if (auto* os = dynamic_cast<const berOctetString*>(e->Value()); os && os->bytes)
            o << " :" << Hex(os->bytes, os->length);
        lines->push_back(o.str());
        Dump(e->FirstChild(), depth + 1, lines);
    }
}

// The same lines from asn1parse, keeping only the values the dump renders.
std::vector<std::string> PeerLines(const std::string& der) {
    std::vector<std::string> lines;
    std::istringstream in(certs::Shell("openssl asn1parse -inform DER -in '" + der + "'"));
    const std::regex line(R"(^\s*\d+:d=(\d+)\s+hl=\d+ l=\s*(\d+) (cons|prim): (.*?)\s*(:(.*))?$)");
    std::string text;
    while (std::getline(in, text)) {
        std::smatch m;
        if (!std::regex_match(text, m, line)) {
            lines.push_back("unparsed: " + text);
            continue;
        }
        std::string type = m[4];
        std::string value = m[6];
        std::string out = "d=" + std::string(m[1]) + " l=" + std::string(m[2]) + " " + std::string(m[3]) + ": ";
        // Octet strings print as "OCTET STRING      [HEX DUMP]:<hex>".
        const size_t dump = type.find("[HEX DUMP]");
        if (dump != std::string::npos) type = type.substr(0, dump);
        while (!type.empty() && type.back() == ' ') type.pop_back();
        out += type;
        const bool rendered = type == "OBJECT" || type == "UTF8STRING" || type == "PRINTABLESTRING" ||
                              type == "IA5STRING" || type == "UTCTIME" || type == "OCTET STRING" ||
                              (type == "INTEGER" && std::stoul(std::string(m[2])) <= 4);
        if (rendered && m[5].matched) out += " :" + value;
        lines.push_back(out);
    }
    return lines;
}

TEST(BerPeer, TreesMatchAsn1parse) {
    certs::Folder folder;
    ASSERT_EQ(folder.Error(), "");
    for (const certs::Spec& spec : certs::Specs()) {
        SCOPED_TRACE(spec.name);
        std::vector<uint8_t> der = folder.Bytes(spec.name);
        ASSERT_GT(der.size(), 100u);
        Memory_UriSource source(der.data(), static_cast<uint32_t>(der.size()));
        berData tree;
        ASSERT_EQ(tree.Read(&source), 1);
        EXPECT_EQ(source.GetPosition(), der.size());
        std::vector<std::string> ours;
        Dump(tree.First(), 0, &ours);
        const std::vector<std::string> peer = PeerLines(folder.Der(spec.name));
        ASSERT_EQ(ours.size(), peer.size());
        for (size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i], peer[i]) << "entry " << i;

        // Every cut of the certificate fails cleanly and keeps what it read.
        for (size_t cut = 0; cut < der.size(); cut += 7) {
            std::vector<uint8_t> part(der.begin(), der.begin() + static_cast<long>(cut));
            Memory_UriSource s(part.data(), static_cast<uint32_t>(part.size()));
            berData t;
            EXPECT_EQ(t.Read(&s), cut == 0 ? 1 : 0) << cut;
        }
    }
}

}  // namespace
