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
    0x1.f5c0331eeff83p+0, 0x1.96993aacc4d1dp+3, 0x1.135ea98e146b9p+2, 0x1.975a66893c1a9p+1, 0x1.63628d9efb5dep+1,
    0x1.4908d359dff38p+1, 0x1.393468546e653p+1, 0x1.2eac01e9f5b1cp+1, 0x1.272b24bc92429p+1, 0x1.218e5dac50b23p+1,
    0x1.1d33a7661d303p+1, 0x1.19b9e1b8c996dp+1, 0x1.16e356bbc352dp+1, 0x1.1486f5cb67d3dp+1, 0x1.12885ec4c0666p+1,
    0x1.10d356b5a06cp+1,  0x1.0f590e8d62dd6p+1, 0x1.0e0e6fd5b156p+1,  0x1.0ceb036f23f31p+1, 0x1.0be83653b666dp+1,
    0x1.0b00d9a954437p+1, 0x1.0a30c955b504cp+1, 0x1.0974ac3559fb3p+1, 0x1.08c9c5c7af877p+1, 0x1.082dd3fc3a167p+1,
    0x1.079ef594769a4p+1, 0x1.071b96b177db3p+1, 0x1.06a261e29bdacp+1, 0x1.0632348973a2fp+1, 0x1.05ca15bce2871p+1,
    0x1.05692f10aaee9p+1, 0x1.050ec6d0032d6p+1, 0x1.04ba3b5725836p+1, 0x1.046aff4ce0d8fp+1, 0x1.0420968c7f61bp+1,
    0x1.03da939b97bfbp+1, 0x1.0398958fb660cp+1, 0x1.035a464e0e4cap+1, 0x1.031f59141b8acp+1, 0x1.02e7893bbcad5p+1,
    0x1.02b299300ed51p+1, 0x1.0280518a7d28fp+1, 0x1.02508051216f5p+1, 0x1.0222f850e412bp+1, 0x1.01f7908ed3d0dp+1,
    0x1.01ce23cd00c4cp+1, 0x1.01a6901fcf861p+1, 0x1.0180b69140f87p+1, 0x1.015c7ad019361p+1, 0x1.0139c2e92927dp+1,
    0x1.01187709471ccp+1, 0x1.00f88146be526p+1, 0x1.00d9cd712e717p+1, 0x1.00bc48e6fc925p+1, 0x1.009fe26f9904fp+1,
    0x1.00848a19f91ffp+1, 0x1.006a311ebbcb4p+1, 0x1.0050c9c58322ap+1, 0x1.0038474d1e1a9p+1, 0x1.00209dd62b0abp+1,
    0x1.0009c24fe7d7ep+1, 0x1.ffe754cddd11p+0,  0x1.ffbc98eb4b3afp+0, 0x1.ff933eec65c15p+0, 0x1.ff6b35eb8b3b6p+0,
    0x1.ff446e12253f8p+0, 0x1.ff1ed883c1e65p+0, 0x1.fefa674b14d91p+0, 0x1.fed70d48acdcdp+0, 0x1.feb4be2330d3bp+0,
    0x1.fe936e38fc66ap+0, 0x1.fe731292f91a6p+0, 0x1.fe53a0d8948bbp+0, 0x1.fe350f44b80b3p+0, 0x1.fe17549ba8dep+0,
    0x1.fdfa6821bb14ap+0, 0x1.fdde4192c3475p+0, 0x1.fdc2d91a3598fp+0, 0x1.fda8274be2386p+0, 0x1.fd8e251d4135cp+0,
    0x1.fd74cbdf40f38p+0,
};

}  // namespace lamspec
