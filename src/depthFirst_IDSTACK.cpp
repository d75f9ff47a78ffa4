/*
 * Parses a comma-terminated level identifier into its integer levels and cuts prefixes of it;
 * from_0toi reads only the text stored by the last renew.
 */
#include "depthFirst_IDSTACK.h"

#include <stdexcept>

namespace motifloom {

void IDSTACK::renew(const std::string& id) {
    idStr = id;
    levels.clear();
    std::string buffer;
    for (char c : id) {
        if (c != ',') {
            buffer += c;
            continue;
        }
        // Only a comma closes a level, so any text after the last comma is dropped and depth
        // counts commas.
        levels.push_back(std::stoi(buffer, nullptr, 10));
        buffer.clear();
    }
    depth = levels.size();
}

std::string IDSTACK::from_0toi(int i) const {
    if (i < 0) throw std::out_of_range("IDSTACK::from_0toi: negative level");
    int commas = 0;
    for (std::size_t k = 0; k < idStr.size(); ++k) {
        if (idStr[k] == ',' && ++commas == i + 1) return idStr.substr(0, k + 1);
    }
    return idStr;
}

}  // namespace motifloom
