// The two-sided 95 % quantiles the standard errors are told with, as the
// searches of model/special.cpp give them: the normal one, then Student's t
// for 1 to 80 degrees of freedom (a run of k elements has 8k with its ten
// points per element). Each search takes hundreds of evaluations of an
// incomplete beta function or erfc, more than the rest of a run's
// uncertainty; model/tests/uncertainty_test.cpp checks every entry against
// its search and prints the table anew when the searches change.
#pragma once

namespace lamspec {

inline constexpr int kTabulatedFreedoms = 80;
// [0]: the normal quantile; [f]: Student's t for f degrees.
inline constexpr double kQuantiles95[kTabulatedFreedoms + 1] = {
    0x1.f5c0331eeff7ep+0, 0x1.96993aacc4d0ep+3, 0x1.135ea98e146b4p+2, 0x1.975a66893c1a2p+1, 0x1.63628d9efb5d8p+1,
    0x1.4908d359dff34p+1, 0x1.393468546e65p+1,  0x1.2eac01e9f5b18p+1, 0x1.272b24bc92426p+1, 0x1.218e5dac50b2p+1,
    0x1.1d33a7661d3p+1,   0x1.19b9e1b8c996ap+1, 0x1.16e356bbc3528p+1, 0x1.1486f5cb67d3ap+1, 0x1.12885ec4c0664p+1,
    0x1.10d356b5a06bep+1, 0x1.0f590e8d62dd4p+1, 0x1.0e0e6fd5b155ep+1, 0x1.0ceb036f23f2ep+1, 0x1.0be83653b666cp+1,
    0x1.0b00d9a954434p+1, 0x1.0a30c955b504ap+1, 0x1.0974ac3559fb2p+1, 0x1.08c9c5c7af876p+1, 0x1.082dd3fc3a164p+1,
    0x1.079ef594769a2p+1, 0x1.071b96b177db2p+1, 0x1.06a261e29bdaap+1, 0x1.0632348973a2ep+1, 0x1.05ca15bce287p+1,
    0x1.05692f10aaee8p+1, 0x1.050ec6d0032d2p+1, 0x1.04ba3b5725834p+1, 0x1.046aff4ce0d8cp+1, 0x1.0420968c7f618p+1,
    0x1.03da939b97bf6p+1, 0x1.0398958fb660ap+1, 0x1.035a464e0e4c8p+1, 0x1.031f59141b8aap+1, 0x1.02e7893bbcadp+1,
    0x1.02b299300ed4ep+1, 0x1.0280518a7d28cp+1, 0x1.02508051216f4p+1, 0x1.0222f850e4128p+1, 0x1.01f7908ed3d08p+1,
    0x1.01ce23cd00c4ap+1, 0x1.01a6901fcf85ep+1, 0x1.0180b69140f84p+1, 0x1.015c7ad019362p+1, 0x1.0139c2e92927cp+1,
    0x1.01187709471ccp+1, 0x1.00f88146be524p+1, 0x1.00d9cd712e714p+1, 0x1.00bc48e6fc924p+1, 0x1.009fe26f9904cp+1,
    0x1.00848a19f91fap+1, 0x1.006a311ebbcbp+1,  0x1.0050c9c583228p+1, 0x1.0038474d1e1aap+1, 0x1.00209dd62b0aap+1,
    0x1.0009c24fe7d78p+1, 0x1.ffe754cddd10ep+0, 0x1.ffbc98eb4b3a8p+0, 0x1.ff933eec65c14p+0, 0x1.ff6b35eb8b3aap+0,
    0x1.ff446e12253f4p+0, 0x1.ff1ed883c1e66p+0, 0x1.fefa674b14d8cp+0, 0x1.fed70d48acdcap+0, 0x1.feb4be2330d32p+0,
    0x1.fe936e38fc662p+0, 0x1.fe731292f91a6p+0, 0x1.fe53a0d8948b2p+0, 0x1.fe350f44b80b4p+0, 0x1.fe17549ba8ddap+0,
    0x1.fdfa6821bb13ep+0, 0x1.fdde4192c346cp+0, 0x1.fdc2d91a35994p+0, 0x1.fda8274be2388p+0, 0x1.fd8e251d4134ep+0,
    0x1.fd74cbdf40f34p+0,
};

}  // namespace lamspec
