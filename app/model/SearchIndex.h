// The folded search index: every searched text of the registry, folded once (case, accents
// and tone marks, ligatures, the separators between syllables or between a channel code
// and its number), so that a keystroke only compares prepared strings.
//
// What it finds, for each kind, in this order:
//   1. what the plain rule finds (the lower-cased keyword inside a lower-cased number or
//      pinyin name of a point, a meridian's name or Id, a pathology's name), in registry order;
//   2. then by the best of the item's folded keys: the whole key equal to the folded keyword,
//      then a key that starts with it, then one that contains it;
//   3. then near matches: one typing slip (an edit or two letters swapped) in a word of five
//      letters or more, or every word of the keyword found somewhere in the item.
// Within a step, the number in use and the names come before the other numberings, which
// come before their variants (letter-first, the French letter with the international
// number); ties stay in registry order.
//
// A point's keys are its number in every numbering with its variants, its pinyin (with ü
// also as v) and its Chinese characters; a meridian's are its name, short name, Id, pinyin,
// Chinese characters and the channel codes its points carry; a pathology's is its name.
//
// Dropped when loading ends and built by the first search after it, which keeps its cost
// off the load; rebuilt on the next search if the numbering or the language differs from
// what it was built for, or a registry map changed size. It keeps registry keys, not records, so that a search during a reload finds nothing
// stale.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vireo {

class AcupunturePoint;
class Meridian;
class Pathologie;

class SearchIndex {
public:
    static void build();
    // Forgets the index: the next search builds it from the registry as it is then.
    static void clear();

    static std::vector<AcupunturePoint*> findPoints(const std::string& keyword);
    static std::vector<Meridian*> findMeridians(const std::string& keyword);
    static std::vector<Pathologie*> findPathologies(const std::string& keyword);

    // The folded form compared: foldForSearch without the separators ("St-36" gives "st36").
    static std::string compact(std::string_view text);
    // Whether typing `text` is enough for a search as the user types: two characters or
    // more once folded.
    static bool longEnoughToSearch(std::string_view text);
};

}  // namespace vireo
