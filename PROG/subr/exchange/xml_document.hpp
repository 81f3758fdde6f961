// An XML file of the exchange formats (QuakeML, StationXML) parsed whole
// with the pugixml DOM parser, after a check that it is one well-formed
// document, with the line of every element for messages.
//
// pugixml is a non-validating parser that takes some text that is not XML
// as it stands (it keeps a second root element, text outside the root, an
// attribute given twice, a bare "<" or "&" in an attribute, "&name;" of an
// undefined entity, control characters).  The document is therefore first
// parsed without expanding references, and every name, attribute value,
// text, comment and processing instruction is looked at for what XML 1.0
// forbids there; only then is it parsed for use.
#pragma once

#include <pugixml.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class xml_document {
public:
    // Parses the text (a leading UTF-8 byte-order mark is passed over).  A
    // text that is not one well-formed XML document is a read error
    // naming the file (name) and the line.
    xml_document(const std::string& name, std::string_view text);
    xml_document(const xml_document&) = delete;
    xml_document& operator=(const xml_document&) = delete;

    // The root element.
    pugi::xml_node root() const { return doc_.document_element(); }
    // The file line of a node (1 for the first).
    long line(const pugi::xml_node& n) const { return line_at(n.offset_debug()); }
    long line_at(std::ptrdiff_t offset) const;
    // A read error at the line of the node.
    [[noreturn]] void fail(const pugi::xml_node& n, const std::string& what) const;
    const std::string& name() const { return name_; }

private:
    void check_well_formed(std::string_view text) const;
    std::string name_;
    std::vector<std::ptrdiff_t> ends_;  // offsets of the line ends
    pugi::xml_document doc_;
};

// The local name of an element: its name without a namespace prefix.
const char* local_name(const pugi::xml_node& n);
// The first child element of that local name, and all of them in order.
pugi::xml_node child_named(const pugi::xml_node& n, const char* name);
std::vector<pugi::xml_node> children(const pugi::xml_node& n, const char* name);
// A text without the blanks (space, tab, line end) around it.
std::string trimmed_value(const char* text);
