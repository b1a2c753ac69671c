#include "gfx/ArcStroke.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace halvix {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTolerance = 0.25;   // largest deviation of a piece from the curve, pixels
constexpr double kMaxTurn = 0.1;      // largest turn of the normal over one piece of a wide pen, radians
constexpr int kMaxDepth = 56;         // halvings of a quarter turn
constexpr int kNodeBudget = 1 << 17;  // pieces examined per arc, whatever the numbers

PointD Add(PointD p, PointD q, double s) { return {p.x + q.x * s, p.y + q.y * s}; }

int64_t RoundCoord(double v)
{
    // Far beyond any image; keeps the conversion defined.
    return std::llround(std::clamp(v, -1e15, 1e15));
}

class ArcPieces {
public:
    ArcPieces(Rasteriser& r, const EllipseArc& e, double width, uint32_t px)
        : r_(r), e_(e), px_(px), thin_(width <= 1), h_(thin_ ? 0.5 : width / 2), rm_(std::max(e.a, e.b)),
          vl_(-2), vt_(-2), vr_(r.Width() + 1), vb_(r.Height() + 1)
    {
    }

    void Run()
    {
        // Quarter turns at most, so the normal turns less than pi / 2 over
        // any piece and the angle between its end normals measures the turn.
        const double end = e_.start + e_.span;
        double t0 = e_.start;
        while (t0 < end) {
            double t1 = (std::floor(t0 / (kPi / 2)) + 1) * (kPi / 2);
            if (t1 - t0 < 1e-12)
                t1 += kPi / 2;
            t1 = std::min(t1, end);
            Piece(t0, t1);
            t0 = t1;
        }
        if (!thin_ && !e_.closed) {
            Cap(e_.start, -1);
            Cap(end, +1);
        }
    }

private:
    // A closed ellipse ends where it starts, to the last bit: its two end
    // pieces then share one edge exactly.
    double Canon(double t) const { return e_.closed && t == e_.start + e_.span ? e_.start : t; }
    PointD At(double t) const
    {
        t = Canon(t);
        return {e_.cx + e_.a * std::cos(t), e_.cy - e_.b * std::sin(t)};
    }
    PointD Normal(double t) const
    {
        t = Canon(t);
        const double nx = e_.b * std::cos(t), ny = -e_.a * std::sin(t);
        const double len = std::hypot(nx, ny);
        return {nx / len, ny / len};
    }
    PointD Tangent(double t) const
    {
        const PointD n = Normal(t);
        return {n.y, -n.x}; // the direction of increasing t
    }
    double DistToView(PointD p) const
    {
        const double dx = std::max({vl_ - p.x, 0.0, p.x - vr_});
        const double dy = std::max({vt_ - p.y, 0.0, p.y - vb_});
        return std::hypot(dx, dy);
    }

    void Cap(double t, int dir)
    {
        const PointD p = At(t), n = Normal(t), tg = Tangent(t);
        const PointD a = Add(p, n, h_), b = Add(p, n, -h_);
        const PointD quad[4] = {a, Add(a, tg, dir * h_), Add(b, tg, dir * h_), b};
        r_.FillPolygon(quad, 4, px_);
    }

    bool NeedsSplit(double t0, double t1) const
    {
        const double delta = t1 - t0, tm = (t0 + t1) / 2;
        const PointD pm = At(tm);
        const double reach = rm_ * delta / 2; // every point of the piece is this close to pm
        if (thin_)
            return rm_ * delta * delta / 8 > kTolerance;
        const PointD n0 = Normal(t0), n1 = Normal(t1), nm = Normal(tm);
        const double turn = std::atan2(std::fabs(n0.x * n1.y - n0.y * n1.x), n0.x * n1.x + n0.y * n1.y);
        if (turn > kMaxTurn)
            return true;
        // The two edges of the band: only where they pass the image does
        // their straightness matter. With the normal turning this little over
        // the piece, the deviation at the middle is the largest one.
        for (int side : {-1, 1}) {
            const PointD qm = Add(pm, nm, side * h_);
            if (DistToView(qm) > reach + h_ * turn + 1)
                continue;
            const PointD q0 = Add(At(t0), n0, side * h_), q1 = Add(At(t1), n1, side * h_);
            if (std::hypot(qm.x - (q0.x + q1.x) / 2, qm.y - (q0.y + q1.y) / 2) > kTolerance)
                return true;
        }
        return false;
    }

    void Emit(double t0, double t1)
    {
        const PointD p0 = At(t0), p1 = At(t1);
        if (thin_) {
            r_.ThinLine(RoundCoord(p0.x), RoundCoord(p0.y), RoundCoord(p1.x), RoundCoord(p1.y), px_);
            return;
        }
        const PointD n0 = Normal(t0), n1 = Normal(t1);
        // Self-intersecting where the pen is wider than the curve is round:
        // the two triangles both count under the non-zero rule.
        const PointD quad[4] = {Add(p0, n0, h_), Add(p1, n1, h_), Add(p1, n1, -h_), Add(p0, n0, -h_)};
        r_.FillPolygon(quad, 4, px_);
    }

    void Piece(double t0, double t1)
    {
        stack_.clear();
        stack_.push_back({t0, t1, 0});
        while (!stack_.empty()) {
            const Node n = stack_.back();
            stack_.pop_back();
            ++visited_;
            const double delta = n.t1 - n.t0, tm = (n.t0 + n.t1) / 2;
            if (DistToView(At(tm)) > rm_ * delta / 2 + h_ * std::numbers::sqrt2 + 2)
                continue; // nothing of this piece can reach the image
            if (n.depth < kMaxDepth && visited_ < kNodeBudget && NeedsSplit(n.t0, n.t1)) {
                stack_.push_back({tm, n.t1, n.depth + 1});
                stack_.push_back({n.t0, tm, n.depth + 1});
                continue;
            }
            Emit(n.t0, n.t1);
        }
    }

    struct Node {
        double t0, t1;
        int depth;
    };

    Rasteriser& r_;
    const EllipseArc& e_;
    uint32_t px_;
    bool thin_;
    double h_;
    double rm_;
    double vl_, vt_, vr_, vb_;
    int visited_ = 0;
    std::vector<Node> stack_;
};

// The range of cos t over [s, s + span].
void CosRange(double s, double span, double& lo, double& hi)
{
    lo = std::min(std::cos(s), std::cos(s + span));
    hi = std::max(std::cos(s), std::cos(s + span));
    auto reaches = [&](double x) {
        const double k = std::ceil((s - x) / (2 * kPi));
        return x + k * 2 * kPi <= s + span;
    };
    if (reaches(0))
        hi = 1;
    if (reaches(kPi))
        lo = -1;
}

} // namespace

void StrokeArc(Rasteriser& r, const EllipseArc& e, double width, uint32_t px)
{
    if (e.a > 0 && e.b > 0) {
        ArcPieces(r, e, width, px).Run();
        return;
    }
    // A flat box: the ellipse is a segment (or a point) and the arc the part
    // of it its parameters pass over.
    PointD p{e.cx, e.cy}, q{e.cx, e.cy};
    double lo, hi;
    if (e.a > 0) {
        CosRange(e.start, e.span, lo, hi);
        p.x = e.cx + e.a * lo;
        q.x = e.cx + e.a * hi;
    } else if (e.b > 0) {
        CosRange(e.start - kPi / 2, e.span, lo, hi); // sin t = cos(t - pi/2)
        p.y = e.cy - e.b * hi;
        q.y = e.cy - e.b * lo;
    }
    if (width <= 1)
        r.ThinLine(RoundCoord(p.x), RoundCoord(p.y), RoundCoord(q.x), RoundCoord(q.y), px);
    else
        r.WideLine(p, q, width, px);
}

} // namespace halvix
