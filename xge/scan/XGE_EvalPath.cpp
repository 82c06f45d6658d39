/*
 * Walks a path geometry and turns it into calls on a sink. For each sub-path DoMoveTo calls
 * EndSubPath for the old one, then BeginSubPath and MoveTo; lines go to LineTo, and cubics go
 * through CurveTo to Bezier, which cuts them into LineTo calls. Walker and sink share current,
 * subpathStart, hasCurrent and subpathCount, and the walker rewrites current after each segment.
 * Init runs first and Finish last, and a non-zero status ends the walk at once.
 */
#include "scan/XGE_EvalPath.h"

#include <algorithm>
#include <cmath>

#include "scan/XGE_XPSPath.h"

namespace {

constexpr double kFarMove = 99999999999999.0;  // a move beyond this ends the walk
constexpr float kRunaway = 10000000.0f;        // control arm length drawn as straight lines
constexpr int kStackDepth = 40;

_XGE_POINT_REAL Limit(const _XGE_POINT_REAL& p) { return {std::min(p.x, kRunaway), std::min(p.y, kRunaway)}; }

_XGE_POINT_REAL Mid(const _XGE_POINT_REAL& a, const _XGE_POINT_REAL& b) {
    return {static_cast<float>((double(a.x) + b.x) * 0.5), static_cast<float>((double(a.y) + b.y) * 0.5)};
}

}  // namespace

// At 300 dpi without antialiasing the limit is 300 * 2.5 / 96 / 2 = 3.90625. With antialiasing it
// stays at 1.953125 above 96 dpi, the value the formula gives at 150 dpi.
float XGE_FlattenTolerance(float dpi, bool antiAlias) {
    if (dpi <= 96.0f) return 1.0f;
    if (antiAlias) return 1.953125f;
    return static_cast<float>((dpi * 2.5 / 96.0) * 0.5);
}

int XGE_EvalPathBase::CurveTo(const _XGE_POINT_REAL* c1, const _XGE_POINT_REAL* c2,
                              const _XGE_POINT_REAL* end, float tol) {
    // curveStart and curveEnd keep the whole curve's ends in the sink while LineTo receives the
    // pieces. start is a copy because LineTo may move current, as XGE_PathFill does.
    curveStart = current;
    curveEnd = *end;
    const _XGE_POINT_REAL start = current;
    return Bezier(&start, c1, c2, end, tol);
}

int XGE_EvalPathBase::Bezier(const _XGE_POINT_REAL* p0, const _XGE_POINT_REAL* p1, const _XGE_POINT_REAL* p2,
                             const _XGE_POINT_REAL* p3, float tol) {
    // 0 marks the segment that meets whatever came before the curve; XGE_PathStroke joins it in
    // the pen's own style, while 1 makes it bevel the seams inside the curve.
    curveState = 0;
    const float d1 = std::fabs(p0->x - p1->x) + std::fabs(p0->y - p1->y);
    const float d2 = std::fabs(p2->x - p3->x) + std::fabs(p2->y - p3->y);
    const float d12 = std::fabs(p2->x - p1->x) + std::fabs(p2->y - p1->y);
    // A long middle leg is runaway too: subdividing it to tolerance would
    // take up to 2^39 pieces.
    if (d1 > kRunaway || d2 > kRunaway || d12 > kRunaway) {
        int r = 0;
        _XGE_POINT_REAL q;
        // Passes through p1 if the first leg is too long and p2 if the last is; if the middle leg
        // alone is too long, p2 is visited as well, so the lines go p0, p2, p3.
        if (d1 > kRunaway) {
            q = Limit(*p1);
            if ((r = LineTo(&q))) return r;
        }
        if (d2 > kRunaway || (!(d1 > kRunaway) && d12 > kRunaway)) {
            q = Limit(*p2);
            if ((r = LineTo(&q))) return r;
        }
        q = Limit(*p3);
        return LineTo(&q);
    }

    _XGE_POINT_REAL stack[kStackDepth][4];
    int i = 0;
    stack[0][0] = *p0;
    stack[0][1] = *p1;
    stack[0][2] = *p2;
    stack[0][3] = *p3;
    while (i >= 0) {
        _XGE_POINT_REAL* q = stack[i];
        // Second differences of the control points, zero for evenly spaced points on a line. For
        // (0,0), (0,3), (3,3), (3,0) the sum is 12, then 2.25 for each half and below 1 for each
        // quarter, so tolerance 1 gives 4 pieces and 12 lines.
        const double f = std::fabs(double(q[0].x) + q[2].x - 2.0 * q[1].x) +
                         std::fabs(double(q[0].y) + q[2].y - 2.0 * q[1].y) +
                         std::fabs(double(q[1].x) + q[3].x - 2.0 * q[2].x) +
                         std::fabs(double(q[1].y) + q[3].y - 2.0 * q[2].y);
        // A non-finite measure counts as flat, so no curve is split to full
        // depth; nor is a piece whose halves float precision cannot tell
        // apart, or one that lies where its chord does the same.
        float x0 = q[0].x, x1 = q[0].x, y0 = q[0].y, y1 = q[0].y;
        for (int k = 1; k < 4; ++k) {
            x0 = std::min(x0, q[k].x), x1 = std::max(x1, q[k].x);
            y0 = std::min(y0, q[k].y), y1 = std::max(y1, q[k].y);
        }
        if (i > 0 && OutsideTarget(x0, y0, x1, y1)) {
            const _XGE_POINT_REAL c = q[3];
            int r = LineTo(&c);
            curveState = 1;
            if (r) {
                curveState = 0;
                return r;
            }
            --i;
            continue;
        }
        const bool stuck = x1 - x0 <= std::fabs(x0) * 1e-6f && y1 - y0 <= std::fabs(y0) * 1e-6f;
        if (!(static_cast<float>(f) > tol) || i == kStackDepth - 1 || stuck) {
            const _XGE_POINT_REAL a = q[1], b = q[2], c = q[3];
            int r = LineTo(&a);
            curveState = 1;
            if (!r) r = LineTo(&b);
            if (!r) r = LineTo(&c);
            if (r) {
                curveState = 0;
                return r;
            }
            --i;
            continue;
        }
        // de Casteljau at t = 1/2: first half to slot i + 1, second half in slot i.
        const _XGE_POINT_REAL a01 = Mid(q[0], q[1]), a12 = Mid(q[1], q[2]), a23 = Mid(q[2], q[3]);
        const _XGE_POINT_REAL b0 = Mid(a01, a12), b1 = Mid(a12, a23), m = Mid(b0, b1);
        // The first half goes on top so that pieces come out in curve order. It is filled before q
        // is overwritten, since it needs the old q[0]; q[3] stays as the second half's end.
        _XGE_POINT_REAL* h = stack[i + 1];
        h[0] = q[0];
        h[1] = a01;
        h[2] = b0;
        h[3] = m;
        q[0] = m;
        q[1] = b1;
        q[2] = a23;
        ++i;
    }
    curveState = 0;
    return 0;
}

int DoMoveTo(XGE_EvalPathBase* sink, const _XGE_POINT_REAL* p, const _XGE_ARG_BUF* args,
             const _XGE_OP_BUF* ops) {
    int r;
    // Must come before subpathStart changes: XGE_PathFill closes the old sub-path against that
    // point.
    if (sink->subpathCount > 0 && (r = sink->EndSubPath())) return r;
    ++sink->subpathCount;
    const _XGE_POINT_REAL pt = *p;
    if ((r = sink->BeginSubPath(args, ops, &pt))) return r;
    sink->subpathStart = pt;
    if ((r = sink->MoveTo(&pt))) return r;
    sink->current = pt;
    sink->hasCurrent = 1;
    return 0;
}

int XGE_EvaluatePath(const XGE_PathGeometry* geometry, XGE_EvalPathBase* sink, float tolerance,
                     const XGE_XPSPath* path) {
    int r = sink->Init();
    if (r) return r;
    sink->tolerance = tolerance;
    sink->curveState = 0;
    if (!geometry || !geometry->firstOps || geometry->firstOps->count == 0) return 0;
    const bool stroker = sink->IsStrokeEval();
    if (stroker && path && XGE_DashCount(path) > 0) sink->tolerance = 0.5f;
    const float tol = sink->tolerance;

    bool fillBypass = false, strokeBypass = false;
    XGE_PathReader reader(*geometry);
    int op;
    const _XGE_POINT_REAL* pts;
    for (;;) {
        const _XGE_ARG_BUF* argBlock = reader.argBlock();
        const _XGE_OP_BUF* opBlock = reader.opBlock();
        if (!reader.Next(&op, &pts)) break;
        // Tested ahead of the skip below, which would otherwise swallow the end op and never
        // finish.
        if (!stroker && op == XGE_OP_NOFILL_END) fillBypass = false;
        if (stroker && op == XGE_OP_NOSTROKE_END) strokeBypass = false;
        if (fillBypass) {
            const int n = XGE_PathOpPointCount(op);
            if (n > 0) sink->bypassedEnd = pts[n - 1];
            continue;
        }
        switch (op) {
            case XGE_OP_MOVE:
                if (pts[0].x > kFarMove || pts[0].y > kFarMove) {
                    // Stop here, but never leave the current sub-path open.
                    return sink->subpathCount > 0 ? sink->EndSubPath() : 0;
                }
                r = DoMoveTo(sink, &pts[0], argBlock, opBlock);
                break;
            case XGE_OP_LINE: {
                const _XGE_POINT_REAL p = pts[0];
                // XGE_PathFill clears hasCurrent when it closes, so a line straight after a close
                // opens a new sub-path at the old start point.
                if (!sink->hasCurrent) {
                    const _XGE_POINT_REAL c = sink->current;
                    if ((r = DoMoveTo(sink, &c, argBlock, opBlock))) return r;
                }
                r = stroker && strokeBypass ? sink->StepTo(&p, XGE_CURVETO_LINE) : sink->LineTo(&p);
                sink->current = p;
                break;
            }
            case XGE_OP_CUBIC:
            case XGE_OP_CUBIC_CONVERTED: {
                const _XGE_POINT_REAL c1 = pts[0], c2 = pts[1], end = pts[2];
                if (!sink->hasCurrent) {
                    const _XGE_POINT_REAL c = sink->current;
                    if ((r = DoMoveTo(sink, &c, argBlock, opBlock))) return r;
                }
                r = stroker && strokeBypass ? sink->StepTo(&end, XGE_CURVETO_CURVE)
                                            : sink->CurveTo(&c1, &c2, &end, tol);
                sink->current = end;
                break;
            }
            case XGE_OP_CLOSE:
                r = sink->ClosePath();
                sink->current = sink->subpathStart;
                break;
            // A stroke sink has to answer 0 here, because the flag is cleared for non-stroke sinks
            // alone.
            case XGE_OP_NOFILL_BEGIN:
                if (sink->ByPassFillSubpath()) fillBypass = true;
                break;
            case XGE_OP_NOSTROKE_BEGIN:
                strokeBypass = true;
                break;
            default:
                break;
        }
        if (r) return r;
    }
    // Runs even if the last op was a close or no sub-path was opened, so a sink must accept it
    // then.
    if ((r = sink->EndSubPath())) return r;
    return sink->Finish();
}
