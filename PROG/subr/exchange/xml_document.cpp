/*
 * Turns the bytes of one XML file into a pugixml tree that callers can walk, and stops with a read
 * error at the first fault found. The constructor drops the byte-order mark, records the offsets
 * of the line feeds, has check_well_formed parse the text into a throw-away tree and inspect it,
 * and then parses the same text again into the tree that is kept. Line numbers in messages come
 * from those recorded offsets, so they have to be in place before either parse. The free functions
 * at namespace level look elements up by local name and trim values.
 */
#include "exchange/xml_document.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "exchange/exchange_text.hpp"
#include "io/program_end.hpp"

namespace {

// The check pass: references left as written, and every kind of node kept
// (text outside the root element too) so that it can be looked at.
constexpr unsigned check_options = pugi::parse_cdata | pugi::parse_fragment | pugi::parse_declaration |
                                   pugi::parse_comments | pugi::parse_pi | pugi::parse_doctype;
// The pass for use: references expanded, attribute white space as XML
// normalises it, line ends as one line feed.
constexpr unsigned use_options = pugi::parse_default;

// Zero, the surrogates 0xD800 to 0xDFFF, and 0xFFFE and 0xFFFF lie outside the ranges, so "&#0;"
// is refused although its digits are sound.
bool is_char(unsigned long c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// "" when a reference begins at s[at] ("&"): one of the five entities of
// XML or a character reference of a character; else what is wrong.
std::string reference_fault(std::string_view s, size_t at) {
    const size_t end = s.find(';', at);
    const std::string_view ref = s.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at + 1);
    // A ";" more than 12 characters on does not count as the end of this reference, so an "&" in
    // running text is reported as bare and not as a long entity name.
    if (end == std::string_view::npos || end - at > 12) return "a bare \"&\" (write &amp;)";
    for (const char* e : {"&lt;", "&gt;", "&amp;", "&apos;", "&quot;"})
        if (ref == e) return "";
    if (ref.size() > 3 && ref[1] == '#') {
        const bool hex = ref[2] == 'x';
        // Cuts off "&#" or "&#x" in front and ";" behind: "&#x41;" has 6 characters, so 6 - 4 = 2
        // digits from position 3, "41", which is character 65. "&#x;" leaves no digits and is
        // refused.
        const std::string_view d = ref.substr(hex ? 3 : 2, ref.size() - (hex ? 4 : 3));
        unsigned long v = 0;
        bool ok = !d.empty();
        for (char c : d) {
            const int k = c >= '0' && c <= '9'          ? c - '0'
                          : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                        : -1;
            if (k < 0) ok = false;
            if (ok) v = v * (hex ? 16 : 10) + static_cast<unsigned long>(k);
            // Tested after each digit, so v stops growing once it passes the last code point and a
            // long row of digits cannot overflow it.
            if (v > 0x10FFFF) ok = false;
        }
        if (ok && is_char(v)) return "";
        return "the character reference " + std::string(ref) + " is not a character of XML";
    }
    return "the entity reference " + std::string(ref) +
           " is none of &lt; &gt; &amp; &apos; &quot; (no other entity is defined)";
}

// "" when raw text may stand as a text or attribute value of XML.
std::string value_fault(std::string_view s, bool attribute, bool references) {
    std::string why = text_fault(s);
    if (!why.empty()) return why;
    for (size_t i = 0; i < s.size(); ++i) {
        if (attribute && s[i] == '<') return "a bare \"<\" in an attribute value (write &lt;)";
        if (references && s[i] == '&') {
            why = reference_fault(s, i);
            if (!why.empty()) return why;
        }
        // Only plain text is tested for this: a CDATA section comes with references false, and in
        // an attribute value the sequence is allowed.
        if (!attribute && references && s.compare(i, 3, "]]>") == 0) return "\"]]>\" in text";
    }
    return "";
}

}  // namespace

// The result points into the node's own name ("q:event" gives "event"), so it must not outlive the
// document.
const char* local_name(const pugi::xml_node& n) {
    const char* name = n.name();
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

// Looks at direct children only and passes over text and comments. Without a match it returns a
// null node, which tests false.
pugi::xml_node child_named(const pugi::xml_node& n, const char* name) {
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && std::strcmp(local_name(c), name) == 0) return c;
    return {};
}

std::vector<pugi::xml_node> children(const pugi::xml_node& n, const char* name) {
    std::vector<pugi::xml_node> out;
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && std::strcmp(local_name(c), name) == 0) out.push_back(c);
    return out;
}

std::string trimmed_value(const char* t) {
    const std::string s(t);
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    // For " 12.5 " the first kept character is at 1 and the last at 4, so 4 - 1 + 1 = 4 characters
    // are taken.
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

xml_document::xml_document(const std::string& name, std::string_view text) : name_(name) {
    text = without_byte_order_mark(text);
    // Offsets count from after the byte-order mark, as pugixml's do for the same text. They are
    // stored in ascending order, which the binary search in line_at relies on.
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') ends_.push_back(static_cast<std::ptrdiff_t>(i));
    check_well_formed(text);
    const pugi::xml_parse_result res = doc_.load_buffer(text.data(), text.size(), use_options, pugi::encoding_auto);
    if (!res) read_error(name_, line_at(res.offset), std::string("not well-formed XML: ") + res.description());
}

long xml_document::line_at(std::ptrdiff_t offset) const {
    if (offset < 0) return 0;
    return static_cast<long>(std::lower_bound(ends_.begin(), ends_.end(), offset) - ends_.begin()) + 1;
}

void xml_document::fail(const pugi::xml_node& n, const std::string& what) const { read_error(name_, line(n), what); }

void xml_document::check_well_formed(std::string_view text) const {
    pugi::xml_document raw;
    const pugi::xml_parse_result res = raw.load_buffer(text.data(), text.size(), check_options, pugi::encoding_auto);
    if (!res) read_error(name_, line_at(res.offset), std::string("not well-formed XML: ") + res.description());
    auto bad = [&](const pugi::xml_node& n, const std::string& what) {
        read_error(name_, line(n), "not well-formed XML: " + what);
    };

    // The document level: at most a declaration first, then comments,
    // processing instructions and one document type before one element.
    int elements = 0;
    for (pugi::xml_node n = raw.first_child(); n; n = n.next_sibling()) {
        switch (n.type()) {
            case pugi::node_element:
                if (++elements > 1)
                    bad(n, std::string("a second root element <") + n.name() + "> (a file holds one document)");
                break;
            case pugi::node_pcdata:
                if (std::string_view(n.value()).find_first_not_of(" \t\r\n") != std::string_view::npos)
                    bad(n, "text outside the root element");
                break;
            case pugi::node_doctype:
                if (elements > 0) bad(n, "a document type declaration after the root element");
                break;
            case pugi::node_declaration:
                // pugixml places a node at its name, just after "<?".
                if (n != raw.first_child() || n.offset_debug() != 2)
                    bad(n, "an XML declaration that does not stand at the very beginning of the file");
                break;
            default: break;
        }
    }
    // With parse_fragment pugixml accepts a text without any element, such as a lone comment, so
    // this case has to be caught here.
    if (elements == 0) read_error(name_, 0, "not well-formed XML: no root element");

    // Every node below, in document order without recursion (the depth of
    // a document is not bounded).
    pugi::xml_node n = raw.document_element();
    const pugi::xml_node top = n;
    while (n) {
        std::string why;
        switch (n.type()) {
            case pugi::node_element: {
                why = text_fault(n.name());
                std::set<std::string_view> names;
                for (pugi::xml_attribute a = n.first_attribute(); a && why.empty(); a = a.next_attribute()) {
                    // The set holds views into the raw tree, which outlives it. The loop ends once
                    // why is filled, so the first fault of an element is the one reported.
                    if (!names.insert(a.name()).second)
                        why = std::string("the attribute ") + a.name() + " given twice";
                    else if (!(why = text_fault(a.name())).empty())
                        ;
                    else if (!(why = value_fault(a.value(), true, true)).empty())
                        why = std::string("in the attribute ") + a.name() + ": " + why;
                }
                break;
            }
            case pugi::node_pcdata: why = value_fault(n.value(), false, true); break;
            // References are not looked at here, since "&" is an ordinary character in a CDATA
            // section.
            case pugi::node_cdata: why = value_fault(n.value(), false, false); break;
            case pugi::node_comment: {
                const std::string_view c = n.value();
                why = text_fault(c);
                // The last character is tested as well because "<!--a--->" yields the value "a-",
                // whose final "-" joins the closing "-->".
                if (why.empty() && (c.find("--") != std::string_view::npos || (!c.empty() && c.back() == '-')))
                    why = "\"--\" within a comment";
                break;
            }
            case pugi::node_pi:
                if (std::string_view(n.name()).size() == 3 && (n.name()[0] | 0x20) == 'x' &&
                    (n.name()[1] | 0x20) == 'm' && (n.name()[2] | 0x20) == 'l')
                    why = "a processing instruction named xml";
                else
                    why = text_fault(n.value());
                break;
            case pugi::node_declaration: why = "an XML declaration within the root element"; break;
            case pugi::node_doctype: why = "a document type declaration within the root element"; break;
            default: break;
        }
        if (!why.empty()) bad(n, why);
        // The next node in document order.
        if (n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (n && n != top && !n.next_sibling()) n = n.parent();
        // The climb ends at the root element, or at once when the root has no children, so the
        // walk does not run on into the nodes that follow it.
        if (!n || n == top) break;
        n = n.next_sibling();
    }
}
