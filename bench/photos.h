#ifndef ZUV_BENCH_PHOTOS_H
#define ZUV_BENCH_PHOTOS_H

// Source pictures of the benchmarks that convert whole photos: the photos of the directory named by
// ZUV_BENCH_PHOTOS (PNG and JPEG, each resized to 1024 x 768), or else one synthetic stand-in.

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <strings.h>
#include <vector>

#include "zuv/image.h"
#include "zuv/readerwriter.h"
#include "zuv/settings.h"

namespace bench
{

const int kPhotoWidth = 1024;
const int kPhotoHeight = 768;

// Deterministic stand-in for a photograph: smooth gradients, fine texture and hard edges.
inline Image *poMakeSyntheticPhoto()
{
    Image *pImage = new Image(kPhotoWidth, kPhotoHeight, 3, 0, 1.0);
    uint32_t uiState = 12345;
    for (int y = 0; y < kPhotoHeight; y++)
        for (int x = 0; x < kPhotoWidth; x++)
        {
            uiState = uiState * 1664525u + 1013904223u;
            const int iNoise = static_cast<int>((uiState >> 24) % 25) - 12;
            double r = 128 + 100 * std::sin(x * 0.006) * std::cos(y * 0.004);
            double g = 90 + 80 * std::cos((x + y) * 0.003);
            double b = 60 + 150.0 * y / kPhotoHeight;
            const double dx = x - 600, dy = y - 350;
            if (dx * dx + dy * dy < 180 * 180) // a bright disc
            {
                r = 230;
                g = 200 + 20 * std::sin(x * 0.05);
                b = 120;
            }
            if (x > 100 && x < 300 && y > 450 && y < 700) // a dark, striped block
            {
                const bool bStripe = (x / 6) % 2 == 0;
                r = bStripe ? 30 : 60;
                g = bStripe ? 40 : 90;
                b = bStripe ? 70 : 50;
            }
            auto clamp = [iNoise](double v) {
                const int i = static_cast<int>(v) + iNoise;
                return static_cast<unsigned char>(i < 0 ? 0 : (i > 255 ? 255 : i));
            };
            const unsigned char aucPixel[4] = {clamp(r), clamp(g), clamp(b), 255};
            pImage->vSetPixel(x, y, aucPixel);
        }
    return pImage;
}

inline bool bIsPhotoName(const std::string &rName)
{
    const size_t uiDot = rName.rfind('.');
    if (uiDot == std::string::npos)
        return false;
    const char *pcExtension = rName.c_str() + uiDot + 1;
    return strcasecmp(pcExtension, "png") == 0 || strcasecmp(pcExtension, "jpg") == 0 ||
           strcasecmp(pcExtension, "jpeg") == 0;
}

// The photos of ZUV_BENCH_PHOTOS in name order, read as the engine reads them and resized to 1024 x 768, or the
// synthetic photo when the variable is unset or names no readable photo. Built once, never freed.
inline const std::vector<const Image *> &rPhotos()
{
    static const std::vector<const Image *> s_oPhotos = [] {
        std::vector<const Image *> o;
        const char *pcDirectory = getenv("ZUV_BENCH_PHOTOS");
        if (pcDirectory != nullptr && *pcDirectory != '\0')
        {
            std::vector<std::string> oNames;
            if (DIR *pDir = opendir(pcDirectory))
            {
                while (const dirent *pEntry = readdir(pDir))
                    if (bIsPhotoName(pEntry->d_name))
                        oNames.push_back(pEntry->d_name);
                closedir(pDir);
            }
            std::sort(oNames.begin(), oNames.end());
            const ConversionSettings oSettings;
            for (const std::string &rName : oNames)
            {
                const std::string oPath = std::string(pcDirectory) + "/" + rName;
                Image *p = poReadImageFromFile(oPath.c_str(), &oSettings);
                if (p == nullptr)
                {
                    fprintf(stderr, "photos: cannot read %s\n", oPath.c_str());
                    continue;
                }
                p->vScale(kPhotoWidth, kPhotoHeight, 0);
                o.push_back(p);
            }
            fprintf(stderr, "photos: %zu from %s\n", o.size(), pcDirectory);
        }
        if (o.empty())
            o.push_back(poMakeSyntheticPhoto());
        return o;
    }();
    return s_oPhotos;
}

// Median of a non-empty set of values (the mean of the middle two for an even count).
inline double dMedian(std::vector<double> o)
{
    std::sort(o.begin(), o.end());
    const size_t n = o.size();
    return n % 2 ? o[n / 2] : 0.5 * (o[n / 2 - 1] + o[n / 2]);
}

} // namespace bench

#endif
