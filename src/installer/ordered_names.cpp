/*
 * Keeps names in insertion order in two parallel vectors, the text and a presence flag, with a
 * hash map from each present name to its index. Removal only clears the flag; compaction later
 * closes the gaps and renumbers the map.
 */
#include "installer/ordered_names.h"

#include <utility>

namespace installer {

bool OrderedNames::add(const std::u16string& name) {
    if (!m_positions.try_emplace(name, m_order.size()).second) {
        return false;
    }
    m_order.push_back(name);
    m_present.push_back(true);
    return true;
}

bool OrderedNames::remove(const std::u16string& name) {
    auto found = m_positions.find(name);
    if (found == m_positions.end()) {
        return false;
    }
    m_present[found->second] = false;
    m_positions.erase(found);
    // With 10 names left, the 37th slot triggers this (2 * 10 + 16 = 36); the 16 spare slots keep
    // small sets from compacting at every few removals.
    if (m_order.size() > 2 * m_positions.size() + 16) {
        compact();
    }
    return true;
}

void OrderedNames::clear() {
    m_order.clear();
    m_present.clear();
    m_positions.clear();
}

void OrderedNames::reserve(std::size_t count) {
    m_order.reserve(count);
    m_present.reserve(count);
    m_positions.reserve(count);
}

std::vector<std::u16string> OrderedNames::toList() const {
    std::vector<std::u16string> names;
    names.reserve(m_positions.size());
    for (std::size_t index = 0; index < m_order.size(); ++index) {
        if (m_present[index]) {
            names.push_back(m_order[index]);
        }
    }
    return names;
}

void OrderedNames::compact() {
    std::vector<std::u16string> order = toList();
    m_present.assign(order.size(), true);
    for (std::size_t index = 0; index < order.size(); ++index) {
        // Each listed name is already a key, so this only rewrites its index.
        m_positions[order[index]] = index;
    }
    m_order = std::move(order);
}

}  // namespace installer
