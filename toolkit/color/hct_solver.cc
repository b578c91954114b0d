/*
 * Turns a hue, chroma and tone into an opaque sRGB colour. The tone fixes a luminance Y, and a
 * Newton search first looks for the colour with exactly that hue and chroma at that Y. When that
 * colour lies outside the RGB cube, a second search walks the outline where the plane of constant
 * Y cuts the cube and takes the point of the wanted hue there, which gives up chroma but keeps hue
 * and tone. Both searches work in linear RGB from 0 to 100 and share the matrices and luminance
 * weights below, so a change to one of these affects both.
 */
#include "toolkit/color/hct_solver.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "toolkit/color/cam16.h"

namespace zunt::toolkit {
namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

// Each row gives one cone response as a weighted sum of linear R, G and B. This is the inverse of
// kLinrgbFromScaledDiscount, so the two must change together or hueOf and findResultByJ would
// disagree about hue.
constexpr Mat3 kScaledDiscountFromLinrgb = {{
    {0.001200833568784504, 0.002389694492170889, 0.0002795742885861124},
    {0.0005891086651375999, 0.0029785502573438758, 0.0003270666104008398},
    {0.00010146692491640572, 0.0005364214359186694, 0.0032979401770712076}
}};

constexpr Mat3 kLinrgbFromScaledDiscount = {{
    {1373.2198709594231, -1100.4251190754821, -7.278681089101213},
    {-271.815969077903, 559.6580465940733, -32.46047482791194},
    {1.9622899599665666, -57.173814538844006, 308.7233197812385}
}};

// The weights add up to 1, so Y runs from 0 to 100 just as the components do.
constexpr Vec3 kYFromLinrgb = {0.2126, 0.7152, 0.0722};

// Linear RGB components (0..100) at the midpoints between adjacent 8-bit sRGB values.
constexpr std::array<double, 255> kCriticalPlanes = {
    0.015176349177441876, 0.045529047532325624, 0.07588174588720938, 0.10623444424209313,
    0.13658714259697685, 0.16693984095186062, 0.19729253930674434, 0.2276452376616281,
    0.2579979360165119, 0.28835063437139563, 0.3188300904430532, 0.350925934958123,
    0.3848314933096426, 0.42057480301049466, 0.458183274052838, 0.4976837250274023,
    0.5391024159806381, 0.5824650784040898, 0.6277969426914107, 0.6751227633498623,
    0.7244668422128921, 0.775853049866786, 0.829304845476233, 0.8848452951698498,
    0.942497089126609, 1.0022825574869039, 1.0642236851973577, 1.1283421258858297,
    1.1946592148522128, 1.2631959812511864, 1.3339731595349034, 1.407011200216447,
    1.4823302800086415, 1.5599503113873272, 1.6398909516233677, 1.7221716113234105,
    1.8068114625156377, 1.8938294463134073, 1.9832442801866852, 2.075074464868551,
    2.1693382909216234, 2.2660538449872063, 2.36523901573795, 2.4669114995532007,
    2.5710888059345764, 2.6777882626779785, 2.7870270208169257, 2.898822059350997,
    3.0131901897720907, 3.1301480604002863, 3.2497121605402226, 3.3718988244681087,
    3.4967242352587946, 3.624204428461639, 3.754355295633311, 3.887192587735158,
    4.022731918402185, 4.160988767090289, 4.301978482107941, 4.445716283538092,
    4.592217266055746, 4.741496401646282, 4.893568542229298, 5.048448422192488,
    5.20615066083972, 5.3666897647573375, 5.5300801301023865, 5.696336044816294,
    5.865471690767354, 6.037501145825082, 6.212438385869475, 6.390297286737924,
    6.571091626112461, 6.7548350853498045, 6.941541251256611, 7.131223617812143,
    7.323895587840543, 7.5195704746346665, 7.7182615035334345, 7.919981813454504,
    8.124744458384042, 8.332562408825165, 8.543448553206703, 8.757415699253682,
    8.974476575321063, 9.194643831691977, 9.417930041841839, 9.644347703669503,
    9.873909240696694, 10.106627003236781, 10.342513269534024, 10.58158024687427,
    10.8238400726681, 11.069304815507364, 11.317986476196008, 11.569896988756009,
    11.825048221409341, 12.083451977536606, 12.345119996613247, 12.610063955123938,
    12.878295467455942, 13.149826086772048, 13.42466730586372, 13.702830557985108,
    13.984327217668513, 14.269168601521828, 14.55736596900856, 14.848930523210871,
    15.143873411576273, 15.44220572664832, 15.743938506781891, 16.04908273684337,
    16.35764934889634, 16.66964922287304, 16.985093187232053, 17.30399201960269,
    17.62635644741625, 17.95219714852476, 18.281524751807332, 18.614349837764564,
    18.95068293910138, 19.290534541298456, 19.633915083172692, 19.98083495742689,
    20.331304511189067, 20.685334046541502, 21.042933821039977, 21.404114048223256,
    21.76888489811322, 22.137256497705877, 22.50923893145328, 22.884842241736916,
    23.264076429332462, 23.6469514538663, 24.033477234264016, 24.42366364919083,
    24.817520537484558, 25.21505769858089, 25.61628489293138, 26.021211842414342,
    26.429848230738664, 26.842203703840827, 27.258287870275353, 27.678110301598522,
    28.10168053274597, 28.529008062403893, 28.96010235337422, 29.39497283293396,
    29.83362889318845, 30.276079891419332, 30.722335150426627, 31.172403958865512,
    31.62629557157785, 32.08401920991837, 32.54558406207592, 33.010999283389665,
    33.4802739966603, 33.953417292456834, 34.430438229418264, 34.911345834551085,
    35.39614910352207, 35.88485700094671, 36.37747846067349, 36.87402238606382,
    37.37449765026789, 37.87891309649659, 38.38727753828926, 38.89959975977785,
    39.41588851594697, 39.93615253289054, 40.460400508064545, 40.98864111053629,
    41.520882981230194, 42.05713473317016, 42.597404951718396, 43.141702194811224,
    43.6900349931913, 44.24241185063697, 44.798841244188324, 45.35933162437017,
    45.92389141541209, 46.49252901546552, 47.065252796817916, 47.64207110610409,
    48.22299226451468, 48.808024568002054, 49.3971762874833, 49.9904556690408,
    50.587870934119984, 51.189430279724725, 51.79514187861014, 52.40501387947288,
    53.0190544071392, 53.637271562750364, 54.259673423945976, 54.88626804504493,
    55.517063457223934, 56.15206766869424, 56.79128866487574, 57.43473440856916,
    58.08241284012621, 58.734331877617365, 59.39049941699807, 60.05092333227251,
    60.715611475655585, 61.38457167773311, 62.057811747619894, 62.7353394731159,
    63.417162620860914, 64.10328893648692, 64.79372614476921, 65.48848194977529,
    66.18756403501224, 66.89098006357258, 67.59873767827808, 68.31084450182222,
    69.02730813691093, 69.74813616640164, 70.47333615344107, 71.20291564160104,
    71.93688215501312, 72.67524319850172, 73.41800625771542, 74.16517879925733,
    74.9167682708136, 75.67278210128072, 76.43322770089146, 77.1981124613393,
    77.96744375590167, 78.74122893956174, 79.51947534912904, 80.30219030335869,
    81.08938110306934, 81.88105503125999, 82.67721935322541, 83.4778813166706,
    84.28304815182372, 85.09272707154808, 85.90692527145302, 86.72564993000343,
    87.54890820862819, 88.3767072518277, 89.2090541872801, 90.04595612594655,
    90.88742016217518, 91.73345337380438, 92.58406282226491, 93.43925555268066,
    94.29903859396902, 95.16341895893969, 96.03240364439274, 96.9059996312159,
    97.78421388448044, 98.6670533535366, 99.55452497210776,
};

// Adding four full turns first keeps fmod's argument positive, since fmod keeps the sign of its
// input. The differences passed in here stay well above −8π, so the result lies in [0, 2π).
double sanitizeRadians(double angle) { return std::fmod(angle + std::numbers::pi * 8, std::numbers::pi * 2); }

// The sRGB transfer curve scaled to 0..255 but left unrounded: bisectToLimit needs to know on
// which side of a rounding boundary a component lies, which a rounded value would hide.
double trueDelinearized(double rgbComponent) {
  const double normalized = rgbComponent / 100.0;
  const double value = normalized <= 0.0031308 ? normalized * 12.92 : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
  return value * 255.0;
}

// Compresses a cone response while keeping its sign; the magnitude stays below 400. A component of
// 1 gives 400 × 1 / 28.13, about 14.22.
double chromaticAdaptation(double component) {
  const double af = std::pow(std::abs(component), 0.42);
  return signum(component) * 400.0 * af / (af + 27.13);
}

// The CAM16 hue angle in radians, from atan2 and so in [−π, π], while target hues arrive in [0,
// 2π). Hues are therefore compared through areInCyclicOrder, not with a plain less-than.
double hueOf(const Vec3& linrgb) {
  const Vec3 scaledDiscount = matrixMultiply(linrgb, kScaledDiscountFromLinrgb);
  const double rA = chromaticAdaptation(scaledDiscount[0]);
  const double gA = chromaticAdaptation(scaledDiscount[1]);
  const double bA = chromaticAdaptation(scaledDiscount[2]);
  const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
  const double b = (rA + gA - 2.0 * bA) / 9.0;
  return std::atan2(b, a);
}

// True when, turning upward from a, b is met before c. It works across the wrap: for a = 6, b =
// 0.5, c = 1 the turns are about 0.78 and 1.28, so it holds. When a equals c it is false for every
// b.
bool areInCyclicOrder(double a, double b, double c) {
  return sanitizeRadians(b - a) < sanitizeRadians(c - a);
}

// The fraction of the way from source to target at which mid lies. The two ends must differ, or
// this divides by zero.
double intercept(double source, double mid, double target) { return (mid - source) / (target - source); }

Vec3 lerpPoint(const Vec3& source, double t, const Vec3& target) {
  return {source[0] + (target[0] - source[0]) * t, source[1] + (target[1] - source[1]) * t,
          source[2] + (target[2] - source[2]) * t};
}

// The point on the line through source and target whose component on `axis` equals `coordinate`. Y
// is linear in the components, so if both ends have the same Y, the result has it too.
Vec3 setCoordinate(const Vec3& source, double coordinate, const Vec3& target, int axis) {
  return lerpPoint(source, intercept(source[axis], coordinate, target[axis]), target);
}

bool isBounded(double x) { return 0.0 <= x && x <= 100.0; }

// The nth of the (at most six) points where the plane of luminance y cuts the edges of the RGB cube;
// {-1, -1, -1} when the nth edge is not cut.
Vec3 nthVertex(double y, int n) {
  const double kR = kYFromLinrgb[0];
  const double kG = kYFromLinrgb[1];
  const double kB = kYFromLinrgb[2];
  // n picks one of twelve edges: 0–3 run along red, 4–7 along green, 8–11 along blue. These two
  // values fix the other components at 0 or 100. For y = 50 and n = 5, blue is 0 and red 100, so
  // green is (50 − 21.26) / 0.7152, about 40.2, and the edge is cut.
  const double coordA = n % 4 <= 1 ? 0.0 : 100.0;
  const double coordB = n % 2 == 0 ? 0.0 : 100.0;
  if (n < 4) {
    const double g = coordA;
    const double b = coordB;
    const double r = (y - g * kG - b * kB) / kR;
    if (isBounded(r)) return {r, g, b};
    return {-1.0, -1.0, -1.0};
  }
  if (n < 8) {
    const double b = coordA;
    const double r = coordB;
    const double g = (y - r * kR - b * kB) / kG;
    if (isBounded(g)) return {r, g, b};
    return {-1.0, -1.0, -1.0};
  }
  const double r = coordA;
  const double g = coordB;
  const double b = (y - r * kR - g * kG) / kB;
  if (isBounded(b)) return {r, g, b};
  return {-1.0, -1.0, -1.0};
}

// Finds the side of the cut polygon that contains the target hue, as its two end vertices.
// Throughout, the target lies on the arc going up from left to right, and each vertex inside that
// arc narrows it. If no edge is cut, both ends stay at −1, so y must lie within the cube's range.
std::array<Vec3, 2> bisectToSegment(double y, double targetHue) {
  Vec3 left = {-1.0, -1.0, -1.0};
  Vec3 right = left;
  double leftHue = 0.0;
  double rightHue = 0.0;
  bool initialized = false;
  bool uncut = true;
  for (int n = 0; n < 12; n++) {
    const Vec3 mid = nthVertex(y, n);
    if (mid[0] < 0) continue;
    const double midHue = hueOf(mid);
    if (!initialized) {
      left = mid;
      right = mid;
      leftHue = midHue;
      rightHue = midHue;
      initialized = true;
      continue;
    }
    // While left and right are still the same first vertex, the cyclic test would reject every
    // other vertex, so the second one is let in through `uncut`.
    if (uncut || areInCyclicOrder(leftHue, midHue, rightHue)) {
      uncut = false;
      if (areInCyclicOrder(leftHue, targetHue, midHue)) {
        right = mid;
        rightHue = midHue;
      } else {
        left = mid;
        leftHue = midHue;
      }
    }
  }
  return {left, right};
}

Vec3 midpoint(const Vec3& a, const Vec3& b) { return {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2}; }

// Plane i sits at i + 0.5 on the 0..255 scale. For 10.2 the plane below is 9 (at 9.5) and the one
// above is 10 (at 10.5). The value 0 gives −1 below and 255 gives 255 above, both just outside the
// table, so these serve as bounds and not as indices.
int criticalPlaneBelow(double x) { return static_cast<int>(std::floor(x - 0.5)); }
int criticalPlaneAbove(double x) { return static_cast<int>(std::ceil(x - 0.5)); }

// Narrows the polygon side one axis at a time until both ends lie between the same neighbouring
// rounding boundaries on every axis. Cutting at those boundaries, not at plain midpoints, settles
// which 8-bit colour the target hue falls in.
Vec3 bisectToLimit(double y, double targetHue) {
  const auto segment = bisectToSegment(y, targetHue);
  Vec3 left = segment[0];
  double leftHue = hueOf(left);
  Vec3 right = segment[1];
  for (int axis = 0; axis < 3; axis++) {
    // Nothing to narrow on this axis, and setCoordinate would divide by zero.
    if (left[axis] == right[axis]) continue;
    int lPlane = -1;
    int rPlane = 255;
    // The bounds are rounded outward, away from the segment, so no boundary between the two ends
    // is missed; which way is outward depends on which end is larger.
    if (left[axis] < right[axis]) {
      lPlane = criticalPlaneBelow(trueDelinearized(left[axis]));
      rPlane = criticalPlaneAbove(trueDelinearized(right[axis]));
    } else {
      lPlane = criticalPlaneAbove(trueDelinearized(left[axis]));
      rPlane = criticalPlaneBelow(trueDelinearized(right[axis]));
    }
    // The bounds are at most 256 planes apart, so eight halvings bring them next to each other.
    for (int i = 0; i < 8; i++) {
      if (std::abs(rPlane - lPlane) <= 1) break;
      const int mPlane = static_cast<int>(std::floor((lPlane + rPlane) / 2.0));
      // The bounds differ by at least 2 here, so mPlane lies strictly between them and within
      // 0..254, even when they are −1 and 255.
      const Vec3 mid = setCoordinate(left, kCriticalPlanes[static_cast<std::size_t>(mPlane)], right, axis);
      const double midHue = hueOf(mid);
      // Only leftHue is needed for this test, so the right end's hue is not tracked.
      if (areInCyclicOrder(leftHue, targetHue, midHue)) {
        right = mid;
        rPlane = mPlane;
      } else {
        left = mid;
        leftHue = midHue;
        lPlane = mPlane;
      }
    }
  }
  // The ends may lie exactly on a rounding boundary; their middle stays clear of it.
  return midpoint(left, right);
}

// Undoes chromaticAdaptation: 14.22 gives back about 1. Above 400 the quotient turns negative, and
// the clamp to 0 keeps pow from returning NaN.
double inverseChromaticAdaptation(double adapted) {
  const double adaptedAbs = std::abs(adapted);
  const double base = std::max(0.0, 27.13 * adaptedAbs / (400.0 - adaptedAbs));
  return signum(adapted) * std::pow(base, 1.0 / 0.42);
}

// Newton's method on J; 0 when the colour is out of gamut.
Argb findResultByJ(double hueRadians, double chroma, double y) {
  // A starting guess for lightness: Y = 25 starts at J = 55.
  double j = std::sqrt(y) * 11.0;
  const ViewingConditions& vc = ViewingConditions::standard();
  const double tInnerCoeff = 1 / std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
  const double eHue = 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
  const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
  const double hSin = std::sin(hueRadians);
  const double hCos = std::cos(hueRadians);
  for (int iterationRound = 0; iterationRound < 5; iterationRound++) {
    const double jNormalized = j / 100.0;
    // Also keeps j = 0 from causing a division by zero.
    const double alpha = chroma == 0.0 || j == 0.0 ? 0.0 : chroma / std::sqrt(jNormalized);
    const double t = std::pow(alpha * tInnerCoeff, 1.0 / 0.9);
    const double ac = vc.aw * std::pow(jNormalized, 1.0 / vc.c / vc.z);
    const double p2 = ac / vc.nbb;
    // Solves the model's chroma equation for the length of the (a, b) vector. The hue's sine and
    // cosine only give it direction, so the hue stays fixed while J varies.
    const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11 * t * hCos + 108.0 * t * hSin);
    const double a = gamma * hCos;
    const double b = gamma * hSin;
    const double rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
    const double gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
    const double bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
    const Vec3 linrgb = matrixMultiply(
        {inverseChromaticAdaptation(rA), inverseChromaticAdaptation(gA), inverseChromaticAdaptation(bA)},
        kLinrgbFromScaledDiscount);
    // A negative component ends the search at once, whereas the upper limit is tested only on the
    // accepted result, as an early guess may overshoot and come back.
    if (linrgb[0] < 0 || linrgb[1] < 0 || linrgb[2] < 0) return 0;
    const double fnj = kYFromLinrgb[0] * linrgb[0] + kYFromLinrgb[1] * linrgb[1] + kYFromLinrgb[2] * linrgb[2];
    // The Newton step below divides by fnj.
    if (fnj <= 0) return 0;
    // The fifth round is accepted even if Y is not yet within 0.002.
    if (iterationRound == 4 || std::abs(fnj - y) < 0.002) {
      if (linrgb[0] > 100.01 || linrgb[1] > 100.01 || linrgb[2] > 100.01) return 0;
      return argbFromLinrgb(linrgb);
    }
    // Y grows roughly with the square of J, so 2 × fnj / j stands in for the slope. With j = 50,
    // fnj = 20 and y = 18, the next j is 50 − 2 × 50 / 40 = 47.5.
    j = j - (fnj - y) * j / (2 * fnj);
  }
  return 0;
}

}  // namespace

Argb solveHctToInt(double hueDegrees, double chroma, double lstar) {
  // Without chroma, or at black or white, hue has no meaning and the cut through the cube shrinks
  // to a point, so the grey of that tone is the answer.
  if (chroma < 0.0001 || lstar < 0.0001 || lstar > 99.9999) return argbFromLstar(lstar);
  hueDegrees = sanitizeDegreesDouble(hueDegrees);
  const double hueRadians = hueDegrees / 180 * std::numbers::pi;
  const double y = yFromLstar(lstar);
  const Argb exactAnswer = findResultByJ(hueRadians, chroma, y);
  // 0 can mark failure because an opaque colour has its alpha bits set, so even black is not 0.
  if (exactAnswer != 0) return exactAnswer;
  // The requested chroma is not passed on: the outline point is the most colourful one at this hue
  // and luminance.
  return argbFromLinrgb(bisectToLimit(y, hueRadians));
}

}  // namespace zunt::toolkit
