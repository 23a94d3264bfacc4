#ifndef ZUV_TESTS_SCREEN8_SEARCHED_BLOCKS_H
#define ZUV_TESTS_SCREEN8_SEARCHED_BLOCKS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zuv/screen8table.h"

// The blocks of 4 x 4 x 4 colours (numbered by screen8table::iBlock) that the measure's built-in table
// leaves to the search, the first uMax of them: the colours whose bytes the conversion keeps.
inline std::vector<int> oScreen8SearchedBlocks(int iDeltaMethod, size_t uMax = SIZE_MAX)
{
    std::vector<int> o;
    const unsigned char *const pucTable = pucScreen8Table(iDeltaMethod);
    for (int iBlock = 0; pucTable != nullptr && iBlock < screen8table::kBlocks && o.size() < uMax; iBlock++)
    {
        unsigned char auc[4];
        screen8table::vBlockColour(iBlock, 0, auc);
        if (iScreen8TableByte(pucTable, auc) < 0)
            o.push_back(iBlock);
    }
    return o;
}

#endif
