// OrderedNames: a set of bundle or package names that enumerates in insertion order, with exact
// (ordinal, case-sensitive) keys. The installer state's install and missing lists.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace installer {

class OrderedNames {
public:
    // False when the name is there already; it keeps its first position.
    bool add(const std::u16string& name);
    // False when the name was not there.
    bool remove(const std::u16string& name);
    bool contains(const std::u16string& name) const { return m_positions.contains(name); }
    std::size_t size() const { return m_positions.size(); }
    bool empty() const { return m_positions.empty(); }
    void clear();
    // Room for that many names without growing.
    void reserve(std::size_t count);

    // A new list of the names in insertion order.
    std::vector<std::u16string> toList() const;

private:
    // Removed names leave a hole in m_order, so the positions of the others stay valid; holes are
    // squeezed out once they outnumber the names.
    void compact();

    std::vector<std::u16string> m_order;
    std::vector<bool> m_present;
    std::unordered_map<std::u16string, std::size_t> m_positions;
};

}  // namespace installer
