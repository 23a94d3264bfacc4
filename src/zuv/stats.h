#ifndef ZUV_STATS_H
#define ZUV_STATS_H

// RMS colour error of one conversion per channel, on the 0-255 scale; all zero when nothing was encoded.
struct ConversionStats
{
    double m_dErrorR;
    double m_dErrorG;
    double m_dErrorB;
};

#endif
