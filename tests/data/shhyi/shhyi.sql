-- SHHYI export fixture (loaded on top of the empty POS schema). Business day 2024/01/31, closed.
-- Register POS01: cash 1050, credit card 525, a continuation invoice (過次頁) 200, a kind the mall does not
-- name (悠遊卡) 210, a void with branch "" (listed) and one with branch "00" (not listed).
-- Register POS02: cash 1050 and a refund of -105, consumer vouchers that cancel out (no takings line), a void
-- gift-voucher invoice whose branch is NULL (listed).
-- Check 2401310003 has only a void invoice: its discount and items are left out.

INSERT INTO INVOICE (OPDate, CheckNo, InvNo, BNo, InvAmt, DelMark, POSID, Remark) VALUES
    ('2024-01-31', '2401310001', 'AB00000001', '', 1050, '', 'POS01', '現收'),
    ('2024-01-31', '2401310002', 'AB00000002', '', 525, '', 'POS01', '信用卡'),
    ('2024-01-31', '2401310002', 'AB00000003', '', 200, '', 'POS01', '過次頁'),
    ('2024-01-31', '2401310003', 'AB00000004', '', 300, 'X', 'POS01', '現收'),
    ('2024-01-31', '2401310003', 'AB00000005', '00', 100, 'X', 'POS01', '現收'),
    ('2024-01-31', '2401310004', 'AB00000006', '', 210, '', 'POS01', '悠遊卡'),
    ('2024-01-31', '2401310005', 'AC00000010', '', 1050, '', 'POS02', '現收'),
    ('2024-01-31', '2401310006', 'AC00000011', '', -105, '', 'POS02', '現收'),
    ('2024-01-31', '2401310006', 'AC00000012', NULL, 500, 'X', 'POS02', '禮券'),
    ('2024-01-31', '2401310005', 'AC00000013', '', 100, '', 'POS02', '消費券'),
    ('2024-01-31', '2401310006', 'AC00000014', '', -100, '', 'POS02', '消費券'),
    ('2024-01-30', '2401300009', 'AB00000000', '', 999, '', 'POS01', '現收');

INSERT INTO OCHECK (OPDate, CheckDate, CheckNo, BillTime, CheckAmt, Discount) VALUES
    ('2024-01-31', '2024-01-31', '2401310001', '10:00', 1050, 10),
    ('2024-01-31', '2024-01-31', '2401310002', '10:10', 725, 0),
    ('2024-01-31', '2024-01-31', '2401310003', '10:20', 300, 99),
    ('2024-01-31', '2024-01-31', '2401310004', '10:30', 210, 5),
    ('2024-01-31', '2024-01-31', '2401310005', '10:40', 1150, 20),
    ('2024-01-31', '2024-01-31', '2401310006', '10:50', -205, NULL);

INSERT INTO ORDERI (RefCheckNo, ItemCode, ItemName, Price, Qty, Amt) VALUES
    ('2401310001', 'B001', '拿鐵', 50, 2, 100),
    ('2401310001', 'A001', '牛肉麵', 950, 1, 950),
    ('2401310002', 'B001', '拿鐵', 50, 1, 50),
    ('2401310004', 'A001', '牛肉麵', 210, 1, 210),
    ('2401310005', 'D001', '折扣', -30, 1, -30),
    ('2401310003', 'Z999', '作廢品', 300, 1, 300);
