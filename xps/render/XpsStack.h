#pragma once
// Growable stacks of 32-bit values and of pointers shared by the page parser
// and the instance data: ten entries at construction, five more whenever a
// push finds the stack full. Pops and peeks of an empty stack yield 0.
#include <cstdint>

class Stack {
  public:
    explicit Stack(uint32_t itemSize);
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;
    virtual ~Stack();

    int Count() const { return top_ + 1; }
    bool IsEmpty() const { return top_ < 0; }

  protected:
    // False (stack unchanged) when it is full and cannot grow.
    bool PushBytes(const void* item);
    // Copies the top item into out (zeros when empty); pops it when pop.
    void TopBytes(void* out, bool pop);
    const void* ItemAt(int index) const;

    int top_ = -1;
    uint8_t* items_ = nullptr;
    uint32_t itemSize_;
    uint32_t capacity_ = 0;
};

class PtrStack : public Stack {
  public:
    PtrStack() : Stack(sizeof(void*)) {}
    bool Push(void* p) { return PushBytes(&p); }
    void* Pop();
    void* Top();
    // Entry index (0 at the bottom), null out of range.
    void* Get(int index) const;
};

class ValStack : public Stack {
  public:
    ValStack() : Stack(sizeof(int32_t)) {}
    bool Push(int32_t v) { return PushBytes(&v); }
    int32_t Pop();
    int32_t Top();
    int32_t Get(int index) const;
};
