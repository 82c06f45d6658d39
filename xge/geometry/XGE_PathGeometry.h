#pragma once
// A path as op codes and device-space points in two chains of 64-entry blocks.
#include <cstdint>

#include "geometry/XGE_Geometry.h"

inline constexpr int XGE_PATH_BLOCK_SIZE = 64;

struct _XGE_OP_BUF {
    int32_t count;  // codes used
    int32_t ops[XGE_PATH_BLOCK_SIZE];
    _XGE_OP_BUF* next;
    _XGE_OP_BUF* prev;
};

// An op's points never straddle two point blocks.
struct _XGE_ARG_BUF {
    int32_t count;  // points used
    _XGE_POINT_REAL points[XGE_PATH_BLOCK_SIZE];
    _XGE_ARG_BUF* next;
    _XGE_ARG_BUF* prev;
};

class XGE_PathGeometry {
  public:
    XGE_PathGeometry();
    ~XGE_PathGeometry();
    XGE_PathGeometry(const XGE_PathGeometry&) = delete;
    XGE_PathGeometry& operator=(const XGE_PathGeometry&) = delete;

    // Appends one op and its points (count must be the op's point count: 0, 1
    // or 3). Answers 0, 2 when a block cannot be allocated (the geometry is
    // then unchanged), or 1 for an unknown op or a count that does not match.
    XGE_STATUS Add(XGE_PATH_OP op, const _XGE_POINT_REAL* points, int count);

    // Frees every block but the first of each chain and empties those; the
    // other fields keep their values.
    void Destroy();

    // 1 when the path never leaves its starting point, else 0.
    int NoMovePath() const;

    // Fields in record order; the evaluators read the block chains directly.
    _XGE_ARG_BUF* firstArgs;
    _XGE_ARG_BUF* lastArgs;  // receives new points
    _XGE_OP_BUF* lastOps;
    _XGE_OP_BUF* firstOps;
    _XGE_POINT_REAL current;        // current point, (0, 0) when new
    _XGE_POINT_REAL subpathStart;   // point of the last move
    int32_t lastPointCount;         // points of the last op, 1 after a close; non-zero: has a current point
    int32_t lastOp;                 // 8 when new
    _XGE_POINT_REAL lastPoints[3];  // first three points of the last op
    int32_t hasCurves;              // set by ops 2 and 3
    int32_t hasBypass;              // set by the engine when it appends ops 5 to 8
    XGE_FILL_RULE fillRule;         // even-odd when new
};

// Walks a geometry op by op, each op with its points, across block boundaries.
class XGE_PathReader {
  public:
    explicit XGE_PathReader(const XGE_PathGeometry& g)
        : ops_(g.firstOps), args_(g.firstArgs), opIndex_(0), argIndex_(0) {}

    // Next op and a pointer to its points (null for ops without points).
    // False at the end, or when a chain ends before an op's points.
    bool Next(int* op, const _XGE_POINT_REAL** points);

    // Position of the next op and of the next point.
    const _XGE_OP_BUF* opBlock() const { return ops_; }
    const _XGE_ARG_BUF* argBlock() const { return args_; }
    int opIndex() const { return opIndex_; }
    int argIndex() const { return argIndex_; }

  private:
    const _XGE_OP_BUF* ops_;
    const _XGE_ARG_BUF* args_;
    int opIndex_;
    int argIndex_;
};
