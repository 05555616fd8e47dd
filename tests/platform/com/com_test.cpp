// ComPtr, RuntimeClass and Callback<>: reference counts and QueryInterface.
#include <gtest/gtest.h>

#include "platform/com/com.h"

// Interfaces declare their identifiers at global scope, like real ones.
struct IAnimal : IUnknown {
  using ComBase = IUnknown;
  virtual int STDMETHODCALLTYPE Legs() = 0;
};
COM_DECLARE_INTERFACE_ID(IAnimal, 0x11111111, 0x0001, 0x0001, 1, 2, 3, 4, 5, 6, 7, 8);

// An interface version that extends the previous one, the way numbered
// interfaces do.
struct IAnimal2 : IAnimal {
  using ComBase = IAnimal;
  virtual int STDMETHODCALLTYPE Wings() = 0;
};
COM_DECLARE_INTERFACE_ID(IAnimal2, 0x11111111, 0x0002, 0x0001, 1, 2, 3, 4, 5, 6, 7, 8);

struct INamed : IUnknown {
  using ComBase = IUnknown;
  virtual const char* STDMETHODCALLTYPE Name() = 0;
};
COM_DECLARE_INTERFACE_ID(INamed, 0x22222222, 0x0001, 0x0001, 1, 2, 3, 4, 5, 6, 7, 8);

struct IHandler : IUnknown {
  using ComBase = IUnknown;
  virtual HRESULT STDMETHODCALLTYPE Invoke(int value, const char* text) = 0;
};
COM_DECLARE_INTERFACE_ID(IHandler, 0x33333333, 0x0001, 0x0001, 1, 2, 3, 4, 5, 6, 7, 8);

namespace {

// Counts live Bird objects. Tests reset it first because it is shared between tests, and expect 0
// at the end to show that the last Release destroyed the object.
int liveBirds = 0;

// One object implements IAnimal2, and through it IAnimal, beside INamed; QueryInterface answers
// for each of them from the same object.
class Bird : public RuntimeClass<IAnimal2, INamed> {
 public:
  explicit Bird(bool offersVersion2) : offersVersion2_(offersVersion2) { ++liveBirds; }
  ~Bird() override { --liveBirds; }
  int STDMETHODCALLTYPE Legs() override { return 2; }
  int STDMETHODCALLTYPE Wings() override { return 2; }
  const char* STDMETHODCALLTYPE Name() override { return "bird"; }

 protected:
  // An older runtime: the object has the code but does not offer it.
  bool OffersInterface(REFIID riid) override { return offersVersion2_ || !(riid == IID_IAnimal2); }

 private:
  // Decides whether OffersInterface admits IAnimal2; for every other identifier it returns true.
  bool offersVersion2_;
};

// AddRef then Release leave the count unchanged, and Release's result is the count the object
// already had.
ULONG RefCount(IUnknown* p) {
  p->AddRef();
  return p->Release();
}

TEST(ComTest, QueryInterfaceAnswersForBasesAndSiblingsWithOneIdentity) {
  liveBirds = 0;
  {
    ComPtr<IAnimal2> bird = Make<Bird>(true);
    EXPECT_EQ(RefCount(bird.Get()), 1u);

    ComPtr<IAnimal> base = bird.try_query<IAnimal>();
    ASSERT_TRUE(base);
    EXPECT_EQ(base->Legs(), 2);
    ComPtr<INamed> named;
    ASSERT_EQ(bird.As(&named), S_OK);
    EXPECT_STREQ(named->Name(), "bird");
    // bird, base and named each hold one reference.
    EXPECT_EQ(RefCount(bird.Get()), 3u);

    // IUnknown is the same pointer whichever interface asks.
    ComPtr<IUnknown> a = base.try_query<IUnknown>();
    ComPtr<IUnknown> b = named.try_query<IUnknown>();
    EXPECT_EQ(a.Get(), b.Get());

    ComPtr<IHandler> none;
    EXPECT_EQ(bird.As(&none), E_NOINTERFACE);
    EXPECT_FALSE(none);
    // Set to a non-null value first, to show that a failing QueryInterface clears it.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(bird->QueryInterface(IID_IHandler, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(bird->QueryInterface(IID_IAnimal, nullptr), E_POINTER);
  }
  // Leaving the scope releases every pointer in it, and with the last reference the Bird is
  // destroyed.
  EXPECT_EQ(liveBirds, 0);
}

TEST(ComTest, AnObjectCanWithholdAnInterfaceItImplements) {
  ComPtr<IAnimal2> bird = Make<Bird>(false);
  // The static type is IAnimal2, yet asking for it fails, while the interfaces it extends are
  // still answered.
  EXPECT_FALSE(bird.try_query<IAnimal2>());
  EXPECT_TRUE(bird.try_query<IAnimal>());
  EXPECT_TRUE(bird.try_query<IUnknown>());
}

TEST(ComTest, ComPtrCopiesMovesAndOutParametersKeepCountsRight) {
  liveBirds = 0;
  ComPtr<IAnimal2> first = Make<Bird>(true);
  {
    ComPtr<IAnimal2> copy = first;
    EXPECT_EQ(RefCount(first.Get()), 2u);
    ComPtr<IAnimal2> moved = std::move(copy);
    EXPECT_FALSE(copy);
    EXPECT_EQ(RefCount(first.Get()), 2u);
    ComPtr<IAnimal2>& alias = moved;
    // Assigning the object to its own holder through an alias leaves the count at 2.
    moved = alias;  // self-assignment keeps the object
    EXPECT_EQ(RefCount(first.Get()), 2u);
  }
  EXPECT_EQ(RefCount(first.Get()), 1u);

  // `&p` releases what p held before the callee fills it.
  ComPtr<IAnimal2> holder = Make<Bird>(true);
  EXPECT_EQ(liveBirds, 2);
  // Taking &holder releases the second Bird, which drops liveBirds to 1, before CopyTo stores
  // first with an added reference.
  first.CopyTo(&holder);
  EXPECT_EQ(liveBirds, 1);
  EXPECT_EQ(holder.Get(), first.Get());
  first = nullptr;
  holder.Reset();
  EXPECT_EQ(liveBirds, 0);
}

TEST(ComTest, CallbackMakesAHandlerObjectFromALambda) {
  int seen = 0;
  std::string text;
  auto state = std::make_shared<int>(0);
  std::weak_ptr<int> watch = state;
  {
    // The lambda holds its own copy of `state`; after the reset below it is the only owner, which
    // keeps `watch` alive while the handler exists.
    ComPtr<IHandler> handler = Callback<IHandler>([&, state](int value, const char* t) {
      seen = value;
      text = t;
      return value > 0 ? S_OK : E_FAIL;
    });
    state.reset();
    EXPECT_EQ(handler->Invoke(5, "five"), S_OK);
    EXPECT_EQ(handler->Invoke(-1, "minus"), E_FAIL);
    EXPECT_TRUE(handler.try_query<IUnknown>());
    EXPECT_FALSE(watch.expired());  // the object owns what the lambda captured
  }
  // The values of the last call, Invoke(-1, "minus"), remain.
  EXPECT_EQ(seen, -1);
  EXPECT_EQ(text, "minus");
  // Destroying the handler destroys the lambda and, with it, the captured pointer.
  EXPECT_TRUE(watch.expired());
}

TEST(ComTest, ApartmentAndTaskMemory) {
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  // A repeated initialisation in the same model returns S_FALSE and needs its own CoUninitialize.
  // A different model is refused with RPC_E_CHANGED_MODE, and the S_OK after two CoUninitialize
  // calls shows that the refusal was not counted.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  CoUninitialize();
  void* block = CoTaskMemAlloc(16);
  ASSERT_NE(block, nullptr);
  CoTaskMemFree(block);
  // Freeing a null block is expected to do nothing.
  CoTaskMemFree(nullptr);
}

}  // namespace
